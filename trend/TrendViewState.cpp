#include "trend/TrendViewState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trend {
namespace {

constexpr std::int64_t kMinute = 60'000;

bool SameTransmitter(const TrendPoint& p, std::uint8_t com, std::uint8_t address) {
    return p.comNumber == com && p.slaveAddress == address;
}

}  // namespace

void TrendViewState::SetPoints(std::vector<TrendPoint> points, std::int64_t nowMs) {
    all_ = std::move(points);
    SelectTransmitter();
    Follow(nowMs);
}

void TrendViewState::AddPoint(const TrendPoint& point, std::int64_t nowMs) {
    const bool inOrder = all_.empty() || all_.back().unixMilliseconds <= point.unixMilliseconds;
    all_.push_back(point);
    if (!inOrder) {
        // A clock set back: keep time order.
        std::stable_sort(all_.begin(), all_.end(), [](const TrendPoint& a, const TrendPoint& b) {
            return a.unixMilliseconds < b.unixMilliseconds;
        });
    }
    if (!inOrder || shown_.empty() || !SameTransmitter(point, comNumber_, slaveAddress_)) {
        // Another transmitter (or the first point): the window turns to the newest one.
        SelectTransmitter();
    } else {
        shown_.push_back(point);
    }
    if (following_) {
        SpanForFollowing(nowMs);
    }
}

void TrendViewState::ShowSpan(std::int64_t fromMs, std::int64_t toMs) {
    from_ = fromMs;
    to_ = std::max(toMs, fromMs + 1);
    following_ = false;
}

void TrendViewState::Follow(std::int64_t nowMs) {
    following_ = true;
    SpanForFollowing(nowMs);
}

void TrendViewState::Zoom(double notches, double pivot) {
    const TimeSpan span = ZoomedSpan(from_, to_, std::pow(kWheelZoomIn, notches), pivot);
    ShowSpan(span.from, span.to);
}

void TrendViewState::Pan(int direction) {
    const TimeSpan span = PannedSpan(from_, to_, direction);
    ShowSpan(span.from, span.to);
}

void TrendViewState::Select(double a, double b) {
    const TimeSpan span = DraggedSpan(a, b);
    ShowSpan(span.from, span.to);
}

void TrendViewState::SpanForFollowing(std::int64_t nowMs) {
    if (shown_.empty()) {
        to_ = nowMs;
        from_ = to_ - 60 * kMinute;
        return;
    }
    from_ = shown_.front().unixMilliseconds;
    to_ = shown_.back().unixMilliseconds;
    if (to_ - from_ < 2 * kMinute) {
        // Too little to spread over the axis: a few minutes around it.
        const std::int64_t middle = from_ + (to_ - from_) / 2;
        from_ = middle - 5 * kMinute;
        to_ = middle + 5 * kMinute;
    }
}

void TrendViewState::SelectTransmitter() {
    shown_.clear();
    if (all_.empty()) {
        comNumber_ = slaveAddress_ = 0;
        return;
    }
    comNumber_ = all_.back().comNumber;
    slaveAddress_ = all_.back().slaveAddress;
    for (const TrendPoint& p : all_) {
        if (SameTransmitter(p, comNumber_, slaveAddress_)) {
            shown_.push_back(p);
        }
    }
}

std::string TrendViewState::Title() const {
    if (comNumber_ == 0) {
        return "趋势图";
    }
    char text[64];
    std::snprintf(text, sizeof text, "趋势图 - COM%d，地址 %d", comNumber_, slaveAddress_);
    return text;
}

TimeSpan ZoomedSpan(std::int64_t from, std::int64_t to, double factor, double pivot) {
    const double width = static_cast<double>(std::max<std::int64_t>(to - from, 1));
    const double span = std::max(width * factor, static_cast<double>(kNarrowestSpan));
    const double share = (pivot - static_cast<double>(from)) / width;
    const double start = pivot - span * share;
    return {static_cast<std::int64_t>(std::llround(start)),
            static_cast<std::int64_t>(std::llround(start + span))};
}

TimeSpan PannedSpan(std::int64_t from, std::int64_t to, int direction) {
    const std::int64_t step =
        std::max<std::int64_t>(1, std::llround(static_cast<double>(to - from) * kKeyPanShare));
    const std::int64_t shift = direction < 0 ? -step : step;
    return {from + shift, to + shift};
}

TimeSpan DraggedSpan(double a, double b) {
    const double from = std::min(a, b);
    const double to = std::max(std::max(a, b), from + static_cast<double>(kNarrowestSpan));
    return {static_cast<std::int64_t>(std::llround(from)),
            static_cast<std::int64_t>(std::llround(to))};
}

ValueRange PlotValueRange(const DisplayLines& lines) {
    double low = lines.low;
    double high = lines.high;
    if (low > high) {
        low = 0;
        high = 1;
    }
    const double pad = high > low ? (high - low) * 0.08 : std::max(std::fabs(high) * 0.01, 0.05);
    return {low - pad, high + pad};
}

}  // namespace trend
