#pragma once
// What one plot of the trend window draws for a span: the lines of one quantity, broken at gaps.
// A span holds up to a week of rows, far more than a plot has pixels, so a long span is drawn as
// each time slice's lowest and highest value; a slice with only missing replies is a gap.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "trend/PointSummary.h"
#include "trend/TrendPoint.h"

namespace trend {

// Up to this many rows in the span are drawn as they are.
inline constexpr std::size_t kDisplayRawLimit = 1000;
inline constexpr std::size_t kDisplaySlices = 1000;
// Rows further apart than this (the reading was stopped) are not joined by a line.
inline constexpr std::int64_t kDisplayJoinLimitMs = 5 * 60 * 1000;

struct DisplayPoint {
    double unixMilliseconds;
    double value;
};

struct DisplayLines {
    std::vector<DisplayPoint> points;
    std::vector<std::size_t> lineStarts;  // index in points of each line's first point
    double low = 0;                       // the values' range; low > high when there is none
    double high = -1;

    std::size_t LineCount() const { return lineStarts.size(); }
    std::span<const DisplayPoint> Line(std::size_t i) const;
};

// points in time order; the span is [fromMs, toMs]. With the points' summary, a long span visits
// blocks of points instead of each; the lines are the same.
DisplayLines BuildDisplayLines(std::span<const ChartPoint> points, Quantity quantity,
                               std::int64_t fromMs, std::int64_t toMs,
                               const PointSummary* summary = nullptr);
// Every quantity's lines, indexed by quantity, in one pass over the points.
std::array<DisplayLines, kQuantityCount> BuildAllDisplayLines(std::span<const ChartPoint> points,
                                                              std::int64_t fromMs,
                                                              std::int64_t toMs,
                                                              const PointSummary* summary);

}  // namespace trend
