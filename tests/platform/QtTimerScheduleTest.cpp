// The window thread's timer schedule: the clock (coalescable) comes in the passes of the
// engine's timers (precise), the engine's timers keep their times, and the clock still shows
// every second once, never more than 5 % late. Time is simulated: each pass runs at the wake-up
// the schedule asks for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/qt/TimerSchedule.h"

namespace {

using platform::qt::TimerSchedule;

constexpr std::uintptr_t kClock = 1;
constexpr std::uintptr_t kCycle = 1224;
constexpr std::uintptr_t kFrameEnd = 1225;

int window;  // stands for the main window; only its address is used

TimerSchedule::Key Timer(std::uintptr_t id) {
    return {&window, id};
}

struct Fired {
    std::int64_t atMs;
    std::vector<std::uintptr_t> ids;  // in the order they fired in that pass
};

// Runs passes until `untilMs`; `handle` runs for each timer fired, as a WM_TIMER handler would.
// A wake-up already past (a timer overdue since something changed) runs at once, at `fromMs`.
template <typename Handle>
std::vector<Fired> Serve(TimerSchedule& schedule, std::int64_t untilMs, Handle handle,
                         std::int64_t fromMs = 0) {
    std::vector<Fired> passes;
    while (std::optional<std::int64_t> wake = schedule.NextWake()) {
        const std::int64_t now = std::max(*wake, fromMs);
        if (now > untilMs) {
            break;
        }
        Fired pass{now, {}};
        while (std::optional<TimerSchedule::Key> due = schedule.TakeDue(now)) {
            pass.ids.push_back(due->id);
            handle(due->id, now);
        }
        if (!pass.ids.empty()) {
            passes.push_back(pass);
        }
    }
    return passes;
}

std::vector<Fired> Serve(TimerSchedule& schedule, std::int64_t untilMs) {
    return Serve(schedule, untilMs, [](std::uintptr_t, std::int64_t) {});
}

TEST(QtTimerSchedule, ClockAloneKeepsItsPhase) {
    TimerSchedule schedule;
    schedule.Start(Timer(kClock), 1000, true, 7);
    const std::vector<Fired> passes = Serve(schedule, 10'007);
    ASSERT_EQ(passes.size(), 10u);
    for (std::size_t i = 0; i < passes.size(); ++i) {
        EXPECT_EQ(passes[i].atMs, 7 + 1000 * static_cast<std::int64_t>(i + 1));
    }
}

// The clock and one precise timer, started together; times are the wall clock's too.
struct OnePreciseCase {
    std::int64_t startMs;
    std::int64_t preciseDueMs;
    std::vector<Fired> expected;  // the first passes
};

class QtTimerScheduleOnePrecise : public testing::TestWithParam<OnePreciseCase> {};

TEST_P(QtTimerScheduleOnePrecise, ClockComesWithItAndShowsEachSecondOnce) {
    const OnePreciseCase& c = GetParam();
    TimerSchedule schedule;
    schedule.Start(Timer(kClock), 1000, true, c.startMs);
    schedule.Start(Timer(kCycle), c.preciseDueMs - c.startMs, false, c.startMs);
    std::vector<Fired> passes = Serve(
        schedule, 3100,
        [&](std::uintptr_t id, std::int64_t) {
            if (id == kCycle) {
                schedule.Kill(Timer(kCycle));
            }
        },
        c.startMs);
    passes.resize(std::min(passes.size(), c.expected.size()));
    ASSERT_EQ(passes.size(), c.expected.size());
    for (std::size_t i = 0; i < passes.size(); ++i) {
        EXPECT_EQ(passes[i].atMs, c.expected[i].atMs) << "pass " << i;
        EXPECT_EQ(passes[i].ids, c.expected[i].ids) << "pass " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QtTimerScheduleOnePrecise,
    testing::Values(
        // Due 30 ms after the clock: the clock waits, fires first, and counts from there.
        OnePreciseCase{300, 1330, {{1330, {kClock, kCycle}}, {2330, {kClock}}}},
        OnePreciseCase{300, 1350, {{1350, {kClock, kCycle}}, {2350, {kClock}}}},
        // Beyond its tolerance it does not wait.
        OnePreciseCase{300, 1351, {{1300, {kClock}}, {1351, {kCycle}}, {2300, {kClock}}}},
        // Before it: the clock comes early, with it, anywhere in the next second.
        OnePreciseCase{300, 1260, {{1260, {kClock, kCycle}}, {2260, {kClock}}}},
        OnePreciseCase{300, 1010, {{1010, {kClock, kCycle}}, {2010, {kClock}}}},
        // Not in the second it showed already.
        OnePreciseCase{300, 990, {{990, {kCycle}}, {1300, {kClock}}}},
        // Waiting past the next second's start would skip a second: it ticks, then comes
        // with the precise timer in the second after.
        OnePreciseCase{970, 2010, {{1970, {kClock}}, {2010, {kClock, kCycle}}, {3010, {kClock}}}}));

TEST(QtTimerSchedule, WaitingClockFiresAtOnceWhenThePreciseTimerMovesAway) {
    TimerSchedule schedule;
    schedule.Start(Timer(kClock), 1000, true, 0);
    schedule.Start(Timer(kFrameEnd), 1040, false, 0);
    // The clock waits for 1040; a byte at 1010 moves the frame's end to 2010.
    EXPECT_EQ(schedule.NextWake(), 1040);
    EXPECT_TRUE(Serve(schedule, 1010).empty());
    schedule.Start(Timer(kFrameEnd), 1000, false, 1010);
    const std::vector<Fired> passes = Serve(
        schedule, 2100, [](std::uintptr_t, std::int64_t) {}, 1010);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].atMs, 1010);
    EXPECT_EQ(passes[0].ids, std::vector<std::uintptr_t>{kClock});
    // Alone, it kept its phase: 2000, which waits for 2010.
    EXPECT_EQ(passes[1].atMs, 2010);
    EXPECT_EQ(passes[1].ids, (std::vector<std::uintptr_t>{kClock, kFrameEnd}));
    // Killed while the clock waits for it: the clock comes at once.
    schedule.Start(Timer(kFrameEnd), 1030, false, 2010);
    EXPECT_EQ(schedule.NextWake(), 3040);
    schedule.Kill(Timer(kFrameEnd));
    EXPECT_EQ(schedule.NextWake(), 3010);
}

// The monitor's polling: the cycle timer (3 s) sends a request, the reply's last byte comes
// 25 ms later and starts the frame's end (1 s), which starts the cycle timer again.
TEST(QtTimerSchedule, PollingCycleSharesItsPassesWithTheClock) {
    TimerSchedule schedule;
    schedule.Start(Timer(kClock), 1000, true, 0);
    schedule.Start(Timer(kCycle), 3000, false, 400);
    std::optional<std::int64_t> replyAt;
    std::int64_t cycleDue = 3400;
    std::int64_t frameEndDue = -1;
    std::int64_t lastTick = 0;
    std::int64_t now = 0;
    int cycles = 0;
    int wakes = 0;
    const std::int64_t end = 10 * 60 * 1000;
    // The clock's phase moves towards the engine's by 50 ms a tick at most.
    constexpr std::int64_t kMeetWithin = 30'000;
    while (now < end) {
        const std::int64_t wake = *schedule.NextWake();
        if (replyAt && *replyAt < wake) {
            // The reply's bytes: a wake-up of their own, not a timer's.
            now = *replyAt;
            replyAt.reset();
            wakes += now >= kMeetWithin ? 1 : 0;
            schedule.Start(Timer(kFrameEnd), 1000, false, now);
            frameEndDue = now + 1000;
            continue;
        }
        now = wake;
        wakes += now >= kMeetWithin ? 1 : 0;
        bool first = true;
        while (std::optional<TimerSchedule::Key> due = schedule.TakeDue(now)) {
            switch (due->id) {
                case kClock:
                    // Each second shown once, never more than 5 % late.
                    EXPECT_EQ(now / 1000, lastTick / 1000 + 1) << "at " << now;
                    EXPECT_LE(now - lastTick, 1050) << "at " << now;
                    EXPECT_TRUE(first) << "the clock comes first in its pass, at " << now;
                    lastTick = now;
                    break;
                case kCycle:
                    EXPECT_EQ(now, cycleDue);  // the engine's times do not move
                    schedule.Kill(Timer(kCycle));
                    replyAt = now + 25;
                    cycles += now >= kMeetWithin ? 1 : 0;
                    break;
                case kFrameEnd:
                    EXPECT_EQ(now, frameEndDue);
                    schedule.Kill(Timer(kFrameEnd));
                    schedule.Start(Timer(kCycle), 3000, false, now);
                    cycleDue = now + 3000;
                    break;
            }
            first = false;
        }
    }
    EXPECT_GE(cycles, 140);
    // Once met: four clock ticks a cycle, two of them with the request and the frame's end, and
    // the reply: five wake-ups, where seven came without the clock's coalescing. The engine's
    // phase moves 25 ms a cycle against the wall clock's seconds: each time it crosses the start
    // of one the clock ticks once alone rather than skip a second.
    EXPECT_LE(wakes, cycles * 5 + 5);
}

// While a text cursor blinks on the whole and half seconds, the clock keeps to them too.
TEST(QtTimerSchedule, OnTheBlinkGridTheClockMovesToItAndKeepsItsPhase) {
    TimerSchedule schedule;
    schedule.SetGrid(500);
    schedule.Start(Timer(kClock), 1000, true, 230);
    const std::vector<Fired> alone = Serve(schedule, 6300);
    std::vector<std::int64_t> times;
    for (const Fired& pass : alone) {
        times.push_back(pass.atMs);
    }
    // 50 ms nearer a half second each tick, then on it.
    EXPECT_EQ(times, (std::vector<std::int64_t>{1230, 2180, 3130, 4080, 5030, 6000}));
    // A precise timer 30 ms after a tick takes the tick along without moving it off the grid.
    schedule.Start(Timer(kCycle), 1030, false, 6000);
    const std::vector<Fired> passes = Serve(schedule, 8100, [&](std::uintptr_t id, std::int64_t) {
        if (id == kCycle) {
            schedule.Kill(Timer(kCycle));
        }
    });
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].atMs, 7030);
    EXPECT_EQ(passes[0].ids, (std::vector<std::uintptr_t>{kClock, kCycle}));
    EXPECT_EQ(passes[1].atMs, 8000);
}

// Wherever the wall clock's seconds start against the blinks' grid, the clock meets the grid
// and never shows a second twice or skips one on the way.
struct GridCase {
    std::int64_t wallOffsetMs;
    std::int64_t startMs;
};

class QtTimerScheduleGrid : public testing::TestWithParam<GridCase> {};

TEST_P(QtTimerScheduleGrid, ClockMeetsTheGridShowingEachSecondOnce) {
    const GridCase& c = GetParam();
    TimerSchedule schedule;
    schedule.SetGrid(500);
    schedule.SetWallOffset(c.wallOffsetMs);
    schedule.Start(Timer(kClock), 1000, true, c.startMs);
    const auto second = [&](std::int64_t ms) { return (ms + c.wallOffsetMs) / 1000; };
    const std::vector<Fired> passes = Serve(
        schedule, c.startMs + 30'000, [](std::uintptr_t, std::int64_t) {}, c.startMs);
    ASSERT_GE(passes.size(), 29u);
    std::int64_t last = c.startMs;
    for (const Fired& pass : passes) {
        EXPECT_EQ(second(pass.atMs), second(last) + 1) << "at " << pass.atMs;
        last = pass.atMs;
    }
    for (std::size_t i = passes.size() - 5; i < passes.size(); ++i) {
        EXPECT_EQ(passes[i].atMs % 500, 0) << "at " << passes[i].atMs;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QtTimerScheduleGrid,
                         testing::Values(
                             // A second starts 10 ms before a grid point, the clock just before.
                             GridCase{10, 975},
                             // A second starts 10 ms after one, the clock just after that.
                             GridCase{-10, 1030}, GridCase{0, 1230}, GridCase{250, 1600},
                             GridCase{490, 1005}));

}  // namespace
