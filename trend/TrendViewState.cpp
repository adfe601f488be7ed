/*
 * Keeps the trend window's points and time span in step as rows arrive and the operator moves
 * along the axis. Points lie in two time-ordered parts, and whatever changes shown_ must also
 * update summary_, which describes it by index. New rows move the span only while following_ is
 * set. Zoom, Pan and Select work out a span with the free functions below and pass it to ShowSpan,
 * which ends the following.
 */
#include "trend/TrendViewState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace trend {
namespace {

constexpr std::int64_t kMinute = 60'000;

bool SameTransmitter(const ChartPoint& p, std::uint8_t com, std::uint8_t address) {
    return p.comNumber == com && p.slaveAddress == address;
}

}  // namespace

bool EarlierThan(const ChartPoint& a, const ChartPoint& b) {
    return a.unixMilliseconds < b.unixMilliseconds;
}

void TrendViewState::SetPoints(std::vector<ChartPoint> points, std::int64_t nowMs) {
    ReplacePoints(std::move(points), nowMs);
    Follow(nowMs);
}

void TrendViewState::ReplacePoints(std::vector<ChartPoint> points, std::int64_t nowMs) {
    shown_ = std::move(points);
    others_.clear();
    // Zero stands for no transmitter, and Title then leaves out the port and address.
    comNumber_ = slaveAddress_ = 0;
    if (!shown_.empty()) {
        // The newest row's transmitter.
        ShowTransmitter(shown_.back().comNumber, shown_.back().slaveAddress);
    }
    // Needed even after ShowTransmitter, which returns without a rebuild when all points belong to
    // one transmitter.
    summary_.Rebuild(shown_);
    if (following_) {
        SpanForFollowing(nowMs);
    }
}

std::vector<ChartPoint> TrendViewState::All() const {
    std::vector<ChartPoint> all;
    all.reserve(shown_.size() + others_.size());
    // At equal times merge takes the others' points first.
    std::merge(others_.begin(), others_.end(), shown_.begin(), shown_.end(),
               std::back_inserter(all), EarlierThan);
    return all;
}

void TrendViewState::AddPoint(const ChartPoint& point, std::int64_t nowMs) {
    const bool showsIt = SameTransmitter(point, comNumber_, slaveAddress_);
    std::vector<ChartPoint>& part = showsIt ? shown_ : others_;
    // A row with the same time as the last one counts as in order and goes behind it.
    if (part.empty() || part.back().unixMilliseconds <= point.unixMilliseconds) {
        part.push_back(point);
        if (showsIt) {
            summary_.Extend(shown_);
        }
    } else {
        // A clock set back: keep time order.
        part.insert(std::upper_bound(part.begin(), part.end(), point, EarlierThan), point);
        // The insertion shifts the indexes of later points, so extending the summary would not do.
        if (showsIt) {
            summary_.Rebuild(shown_);
        }
    }
    // The window turns to the newest row's transmitter.
    const auto notAfter = [&point](const std::vector<ChartPoint>& p) {
        return p.empty() || p.back().unixMilliseconds <= point.unixMilliseconds;
    };
    // A late row does not take the window over: if the shown points end at 10:05, another
    // transmitter's row of 10:03 only joins others_. On a tie the row just added wins.
    if (!showsIt && notAfter(shown_) && notAfter(others_)) {
        ShowTransmitter(point.comNumber, point.slaveAddress);
    } else if (!others_.empty() && (shown_.empty() || others_.back().unixMilliseconds >
                                                          shown_.back().unixMilliseconds)) {
        ShowTransmitter(others_.back().comNumber, others_.back().slaveAddress);
    }
    if (following_) {
        SpanForFollowing(nowMs);
    }
}

void TrendViewState::ShowSpan(std::int64_t fromMs, std::int64_t toMs) {
    from_ = fromMs;
    // At least 1 ms wide, even when the ends are equal or reversed.
    to_ = std::max(toMs, fromMs + 1);
    following_ = false;
}

void TrendViewState::Follow(std::int64_t nowMs) {
    following_ = true;
    SpanForFollowing(nowMs);
}

void TrendViewState::Zoom(double notches, double pivot) {
    // Two notches in give 0.8 * 0.8 = 0.64 of the width; one notch out gives 1.25.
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
    // The clock matters only here: without points the axis shows the hour up to now.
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
        // A single row would give a span of no width. Rows at 0 and 60000 ms have their middle at
        // 30000 and show -270000 to 330000.
        from_ = middle - 5 * kMinute;
        to_ = middle + 5 * kMinute;
    }
}

void TrendViewState::ShowTransmitter(std::uint8_t com, std::uint8_t address) {
    comNumber_ = com;
    slaveAddress_ = address;
    const auto other = [&](const ChartPoint& p) { return !SameTransmitter(p, com, address); };
    // Already split this way, so the points and their summary can stay.
    if (std::none_of(shown_.begin(), shown_.end(), other) &&
        std::all_of(others_.begin(), others_.end(), other)) {
        return;
    }
    // A merged copy in time order, taken before the parts are cleared; dealing it out in sequence
    // keeps both parts sorted.
    std::vector<ChartPoint> all = All();
    shown_.clear();
    others_.clear();
    for (const ChartPoint& p : all) {
        (other(p) ? others_ : shown_).push_back(p);
    }
    summary_.Rebuild(shown_);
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
    // The pivot keeps its share of the axis, so the time under the pointer stays put. From 0 to
    // 100000 with factor 0.8 and pivot 25000, the share is 0.25 and the result 5000 to 85000.
    const double share = (pivot - static_cast<double>(from)) / width;
    const double start = pivot - span * share;
    return {static_cast<std::int64_t>(std::llround(start)),
            static_cast<std::int64_t>(std::llround(start + span))};
}

TimeSpan PannedSpan(std::int64_t from, std::int64_t to, int direction) {
    // At least 1 ms, so that a tiny span still moves. A span of 10000 ms moves by 2000.
    const std::int64_t step =
        std::max<std::int64_t>(1, std::llround(static_cast<double>(to - from) * kKeyPanShare));
    const std::int64_t shift = direction < 0 ? -step : step;
    return {from + shift, to + shift};
}

TimeSpan DraggedSpan(double a, double b) {
    const double from = std::min(a, b);
    // A short drag is widened towards later times: 4000 to 7000 becomes 4000 to 14000.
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
    // The width in halves, and the ends kept within the largest double, so that the padding
    // cannot make an end infinite.
    constexpr double kLimit = std::numeric_limits<double>::max();
    const double halfWidth = high / 2 - low / 2;
    // The margin is 8% of the range at each end: 10 to 20 becomes 9.2 to 20.8. A flat line has no
    // width, so it gets 1% of its value, or 0.05 near zero.
    const double pad = halfWidth > 0 ? halfWidth * 0.16 : std::max(std::fabs(high) * 0.01, 0.05);
    return {std::max(low - pad, -kLimit), std::min(high + pad, kLimit)};
}

}  // namespace trend
