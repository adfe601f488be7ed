#pragma once
// One point of the trend: a measurement row as numbers (monitor/MeasurementFormat.h). A row
// without values (no response, bad reply) keeps its time and is a gap: its values are NaN,
// never 0.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "monitor/MeasurementFormat.h"

namespace trend {

using measurement::kDensity;
using measurement::kP20;
using measurement::kPressure;
using measurement::kQuantityCount;
using measurement::kTemperature;
using measurement::Quantity;

using TrendPoint = measurement::Point;

inline TrendPoint ToTrendPoint(const measurement::Point& point) {
    return point;
}

// A row's point: its numbers as the program recorded them, else its texts read as the record's.
inline TrendPoint ToTrendPoint(const MeasurementRow& row) {
    return ToTrendPoint(measurement::ToPoint(row));
}

// A point as the trend window keeps it, in 32 bytes: a week of rows at several a second is tens
// of millions of points, all kept in memory. The values as floats: they have at most five
// digits (measurement::kLargestValues), which a float holds with room to spare, in order.
struct ChartPoint {
    std::int64_t unixMilliseconds = 0;
    std::array<float, kQuantityCount> values{};  // NaN in a gap
    std::uint8_t comNumber = 0;
    std::uint8_t slaveAddress = 0;

    bool IsGap() const { return std::isnan(values[kDensity]); }
};

inline ChartPoint ToChartPoint(const TrendPoint& point) {
    ChartPoint p;
    p.unixMilliseconds = point.unixMilliseconds;
    for (std::size_t q = 0; q < kQuantityCount; ++q) {
        p.values[q] = static_cast<float>(point.values[q]);
    }
    p.comNumber = point.comNumber;
    p.slaveAddress = point.slaveAddress;
    return p;
}

inline ChartPoint ToChartPoint(const MeasurementRow& row) {
    return ToChartPoint(measurement::ToPoint(row));
}

// The points, in time order, whose times lie in [fromMs, toMs].
template <typename P>
std::span<const P> PointsWithin(std::span<const P> points, std::int64_t fromMs, std::int64_t toMs) {
    const auto first =
        std::lower_bound(points.begin(), points.end(), fromMs,
                         [](const P& p, std::int64_t t) { return p.unixMilliseconds < t; });
    const auto last = std::upper_bound(first, points.end(), toMs, [](std::int64_t t, const P& p) {
        return t < p.unixMilliseconds;
    });
    return points.subspan(static_cast<std::size_t>(first - points.begin()),
                          static_cast<std::size_t>(last - first));
}

}  // namespace trend
