#pragma once
// The density's drift over a span of the trend: the least-squares slope of density against time,
// in percent of the span's mean density per year. A leak shows as a steady negative drift.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "trend/PointSummary.h"
#include "trend/TrendPoint.h"

namespace trend {

// Fewer points, or points spread over less time, give no figure: the slope would be noise.
inline constexpr int kDriftMinimumPoints = 10;
inline constexpr std::int64_t kDriftMinimumSpanMilliseconds = 10 * 60 * 1000;

struct DensityDrift {
    int points = 0;                        // density values in the span (gaps left out)
    std::optional<double> percentPerYear;  // absent: too few points, too short, or mean 0
};

// points in time order; the span is [fromMs, toMs].
DensityDrift ComputeDensityDrift(std::span<const TrendPoint> points, std::int64_t fromMs,
                                 std::int64_t toMs);
DensityDrift ComputeDensityDrift(std::span<const ChartPoint> points, std::int64_t fromMs,
                                 std::int64_t toMs);
// The same from the points' summary, which visits blocks of points instead of each (the figure
// agrees to many more digits than the label shows).
DensityDrift ComputeDensityDrift(std::span<const ChartPoint> points, const PointSummary& summary,
                                 std::int64_t fromMs, std::int64_t toMs);

// The label below the chart, UTF-8: "密度漂移：-3.65 %/年（128 个点）", or with "—" for no figure.
std::string FormatDensityDrift(const DensityDrift& drift);

}  // namespace trend
