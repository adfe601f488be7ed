/*
 * Fits a straight line of density against time by least squares and scales its slope to percent of
 * the mean density per year. Two overloads share a template that walks the points twice, while the
 * third builds the same quantities from sums a PointSummary provides. Each path narrows the points
 * to the span first and reports their count even when it gives no figure. The formatter turns
 * either outcome into the label.
 */
#include "trend/DensityDrift.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trend {
namespace {

// The leading 365.0 makes the whole product a double; 31,536,000,000 would overflow a 32-bit int.
constexpr double kMillisecondsPerYear = 365.0 * 24 * 3600 * 1000;

template <typename P>
DensityDrift TwoPassDrift(std::span<const P> points, std::int64_t fromMs, std::int64_t toMs) {
    DensityDrift drift;
    const std::span<const P> within = PointsWithin(points, fromMs, toMs);
    const auto first = within.begin();
    const auto last = within.end();

    // Two passes about the means: the times are large numbers, and sums of their squares
    // would lose the slope to rounding.
    double sumT = 0;
    double sumD = 0;
    std::int64_t earliest = 0;
    std::int64_t latest = 0;
    for (auto p = first; p != last; ++p) {
        const double d = p->values[kDensity];
        if (std::isnan(d)) {
            continue;
        }
        // The count is still zero only at the first real density, so the time spread runs between
        // actual values, not between fromMs and toMs.
        if (drift.points == 0) {
            earliest = p->unixMilliseconds;
        }
        latest = p->unixMilliseconds;
        sumT += static_cast<double>(p->unixMilliseconds - fromMs);
        sumD += d;
        ++drift.points;
    }
    if (drift.points < kDriftMinimumPoints || latest - earliest < kDriftMinimumSpanMilliseconds) {
        return drift;
    }
    const double meanT = sumT / drift.points;
    const double meanD = sumD / drift.points;
    double sxy = 0;
    double sxx = 0;
    for (auto p = first; p != last; ++p) {
        const double d = p->values[kDensity];
        // Must skip the same points as the first pass, or the means would not belong to these
        // sums.
        if (std::isnan(d)) {
            continue;
        }
        const double dt = static_cast<double>(p->unixMilliseconds - fromMs) - meanT;
        sxy += dt * (d - meanD);
        sxx += dt * dt;
    }
    if (sxx <= 0 || meanD == 0) {
        return drift;
    }
    const double slopePerMs = sxy / sxx;
    // With a mean of 38.50 and a fall of 0.00385 a day, the loss is 0.01 % a day, which gives
    // -3.65.
    drift.percentPerYear = slopePerMs * kMillisecondsPerYear / meanD * 100.0;
    return drift;
}

}  // namespace

DensityDrift ComputeDensityDrift(std::span<const TrendPoint> points, std::int64_t fromMs,
                                 std::int64_t toMs) {
    return TwoPassDrift(points, fromMs, toMs);
}

DensityDrift ComputeDensityDrift(std::span<const ChartPoint> points, std::int64_t fromMs,
                                 std::int64_t toMs) {
    return TwoPassDrift(points, fromMs, toMs);
}

DensityDrift ComputeDensityDrift(std::span<const ChartPoint> points, const PointSummary& summary,
                                 std::int64_t fromMs, std::int64_t toMs) {
    DensityDrift drift;
    const std::span<const ChartPoint> within = PointsWithin(points, fromMs, toMs);
    const auto first = static_cast<std::size_t>(within.data() - points.data());
    const DriftSums s = summary.SumsOf(points, first, first + within.size());
    drift.points = static_cast<int>(s.count);
    if (drift.points < kDriftMinimumPoints ||
        s.latest - s.earliest < kDriftMinimumSpanMilliseconds) {
        return drift;
    }
    const double meanT = s.t / s.count;
    // Equals the sum of squared distances from the mean: times 0, 1, 2 give 5 - 3 * 1 = 2.
    const double sxx = s.tt - s.t * meanT;
    const double sxy = s.td - s.t * (s.d / s.count);
    // The summed densities are offsets from the summary's origin; the slope is unaffected by that
    // shift, but the mean needs it added back.
    const double meanD = summary.OriginDensity() + s.d / s.count;
    if (sxx <= 0 || meanD == 0) {
        return drift;
    }
    drift.percentPerYear = sxy / sxx * kMillisecondsPerYear / meanD * 100.0;
    return drift;
}

std::string FormatDensityDrift(const DensityDrift& drift) {
    char figure[64] = "—";
    if (drift.percentPerYear) {
        double value = *drift.percentPerYear;
        // Two decimals as the values are shown; a drift that rounds to zero has no sign.
        if (std::fabs(value) < 0.005) {
            // Otherwise -0.004 would print as -0.00.
            value = 0.0;
        }
        std::snprintf(figure, sizeof figure, "%.2f %%/年", value);
    }
    return std::string("密度漂移：") + figure + "（" + std::to_string(drift.points) + " 个点）";
}

}  // namespace trend
