#include "platform/qt/TimerSchedule.h"

#include <algorithm>

namespace platform::qt {

void TimerSchedule::Start(Key key, std::int64_t periodMs, bool coalescable, std::int64_t nowMs) {
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& timer) { return timer.key == key; });
    if (it == timers_.end()) {
        it = timers_.insert(timers_.end(), Timer{key});
    }
    it->periodMs = periodMs;
    it->dueMs = nowMs + periodMs;
    it->lastFireMs = nowMs;
    it->coalescable = coalescable;
}

bool TimerSchedule::Kill(Key key) {
    return std::erase_if(timers_, [&](const Timer& timer) { return timer.key == key; }) != 0;
}

void TimerSchedule::KillAll(const void* window) {
    std::erase_if(timers_, [&](const Timer& timer) { return timer.key.window == window; });
}

bool TimerSchedule::KeepsSeconds(const Timer& timer, std::int64_t atMs) const {
    if (timer.periodMs % 1000 != 0) {
        return true;
    }
    const auto second = [this](std::int64_t ms) {
        const std::int64_t wall = ms + wallOffsetMs_;
        return wall / 1000 - (wall % 1000 < 0 ? 1 : 0);
    };
    return second(atMs) - second(timer.lastFireMs) == timer.periodMs / 1000;
}

bool TimerSchedule::Waits(const Timer& timer, std::int64_t nowMs) const {
    const std::int64_t latest = timer.dueMs + Tolerance(timer.periodMs);
    return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& other) {
        return !other.coalescable && other.dueMs > nowMs && other.dueMs <= latest &&
               KeepsSeconds(timer, other.dueMs);
    });
}

std::int64_t TimerSchedule::OnGrid(const Timer& timer, std::int64_t dueMs) const {
    const std::int64_t tolerance = Tolerance(timer.periodMs);
    const std::int64_t past = ((dueMs % gridMs_) + gridMs_) % gridMs_;
    // Towards the nearer grid point, unless a tick there would show a second twice or skip one
    // (a wall clock's second starting just beside it): then towards the other.
    bool back = past < gridMs_ - past;
    if (!KeepsSeconds(timer, back ? dueMs - past : dueMs - past + gridMs_)) {
        back = !back;
    }
    return back ? dueMs - std::min(past, tolerance) : dueMs + std::min(gridMs_ - past, tolerance);
}

std::int64_t TimerSchedule::Follow(const Timer& timer, std::int64_t dueMs) const {
    const std::int64_t tolerance = Tolerance(timer.periodMs);
    const Timer* anchor = nullptr;
    for (const Timer& other : timers_) {
        if (!other.coalescable && other.dueMs >= dueMs - tolerance &&
            (anchor == nullptr || other.dueMs < anchor->dueMs)) {
            anchor = &other;
        }
    }
    if (anchor == nullptr) {
        return dueMs;
    }
    // How far the anchor's phase is, either way round the period.
    const std::int64_t period = timer.periodMs;
    std::int64_t ahead = ((anchor->dueMs - dueMs) % period + period) % period;
    if (ahead > period / 2) {
        ahead -= period;
    }
    return dueMs + std::clamp(ahead, -tolerance, tolerance);
}

std::optional<TimerSchedule::Key> TimerSchedule::TakeDue(std::int64_t nowMs) {
    const bool preciseDue = std::any_of(timers_.begin(), timers_.end(), [&](const Timer& timer) {
        return !timer.coalescable && timer.dueMs <= nowMs;
    });
    Timer* coalesced = nullptr;
    Timer* precise = nullptr;
    for (Timer& timer : timers_) {
        if (timer.coalescable) {
            // With a precise timer it may come early, by its tolerance, or a clock at any time
            // in the second after its last tick; alone it comes on time, or late for a
            // precise one due within its tolerance. A clock shows every second once.
            const bool joins =
                KeepsSeconds(timer, nowMs) && (timer.dueMs <= nowMs + Tolerance(timer.periodMs) ||
                                               (gridMs_ == 0 && timer.periodMs % 1000 == 0));
            const bool fires = preciseDue ? timer.dueMs <= nowMs || joins
                                          : timer.dueMs <= nowMs && !Waits(timer, nowMs);
            if (fires && (coalesced == nullptr || timer.dueMs < coalesced->dueMs)) {
                coalesced = &timer;
            }
        } else if (timer.dueMs <= nowMs && (precise == nullptr || timer.dueMs < precise->dueMs)) {
            precise = &timer;
        }
    }
    if (coalesced != nullptr) {
        // Served with a precise timer, its period follows that one's; alone it keeps its phase.
        // Whatever moves it, a clock's next expiry falls in the next second of the wall clock.
        Timer& timer = *coalesced;
        timer.lastFireMs = nowMs;
        const std::int64_t fromNow = nowMs + timer.periodMs;
        std::int64_t base = preciseDue && gridMs_ == 0 ? fromNow : timer.dueMs + timer.periodMs;
        if (base <= nowMs || !KeepsSeconds(timer, base)) {
            base = fromNow;
        }
        const std::int64_t moved = gridMs_ > 0 ? OnGrid(timer, base) : Follow(timer, base);
        timer.dueMs = moved > nowMs && KeepsSeconds(timer, moved) ? moved : base;
        return timer.key;
    }
    if (precise != nullptr) {
        const std::int64_t next = precise->dueMs + precise->periodMs;
        precise->dueMs = next > nowMs ? next : nowMs + precise->periodMs;
        return precise->key;
    }
    return std::nullopt;
}

std::optional<std::int64_t> TimerSchedule::NextWake() const {
    std::optional<std::int64_t> wake;
    for (const Timer& timer : timers_) {
        // A waiting coalescable timer wakes nobody: the precise one it waits for does.
        if (timer.coalescable && Waits(timer, timer.dueMs - 1)) {
            continue;
        }
        if (!wake || timer.dueMs < *wake) {
            wake = timer.dueMs;
        }
    }
    return wake;
}

}  // namespace platform::qt
