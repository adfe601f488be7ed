// What a plot draws: lines broken at missing replies and at stopped readings, and a long span
// drawn by slices without losing its extremes or its gaps.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/trend/TrendTestPoints.h"
#include "trend/DensityDrift.h"
#include "trend/PointSummary.h"
#include "trend/TrendDisplay.h"

namespace trend {
namespace {

constexpr std::int64_t kStart = 1'797'964'500'000;

TEST(TrendDisplayTest, FewRowsAreDrawnAsTheyAreAndBreakAtGapsAndPauses) {
    std::vector<ChartPoint> points;
    for (double d : {38.5, 38.4, kGap, 38.3, kGap, kGap, 38.2, 38.1}) {
        points.push_back(Chart(kStart + static_cast<std::int64_t>(points.size()) * 4000, d));
    }
    // The reading stopped for 6 minutes.
    points.push_back(Chart(points.back().unixMilliseconds + 6 * 60'000, 38.0));
    points.push_back(Chart(points.back().unixMilliseconds + 4000, 37.9));
    const DisplayLines lines = BuildDisplayLines(points, kDensity, kStart, kStart + 3'600'000);
    ASSERT_EQ(lines.LineCount(), 4u);
    EXPECT_EQ(lines.Line(0).size(), 2u);
    EXPECT_EQ(lines.Line(1).size(), 1u) << "a lone value between two gaps";
    EXPECT_EQ(lines.Line(2).size(), 2u);
    EXPECT_EQ(lines.Line(3).size(), 2u) << "not joined across the pause";
    EXPECT_EQ(lines.points.size(), 7u);
    for (const DisplayPoint& p : lines.points) {
        EXPECT_FALSE(std::isnan(p.value));
    }
    EXPECT_FLOAT_EQ(lines.low, 37.9);
    EXPECT_FLOAT_EQ(lines.high, 38.5);
}

TEST(TrendDisplayTest, ALongSpanKeepsItsExtremesAndItsLongGaps) {
    // A week at one row every 4 s; a spike, and an hour of missing replies in the middle.
    const std::int64_t week = 7LL * 24 * 3600 * 1000;
    std::vector<ChartPoint> points;
    for (std::int64_t t = 0; t <= week; t += 4000) {
        const bool outage = t >= week / 2 && t < week / 2 + 3'600'000;
        points.push_back(Chart(kStart + t, outage ? kGap : t == week / 4 ? 45.0 : 38.5));
    }
    const DisplayLines lines = BuildDisplayLines(points, kDensity, kStart, kStart + week);
    EXPECT_LE(lines.points.size(), 2 * kDisplaySlices);
    EXPECT_EQ(lines.LineCount(), 2u);
    EXPECT_DOUBLE_EQ(lines.high, 45.0);
    EXPECT_DOUBLE_EQ(lines.low, 38.5);
    EXPECT_LT(lines.Line(0).back().unixMilliseconds, static_cast<double>(kStart + week / 2));
    EXPECT_GE(lines.Line(1).front().unixMilliseconds,
              static_cast<double>(kStart + week / 2 + 3'600'000));
}

TEST(TrendDisplayTest, AnEmptySpanDrawsNothing) {
    const std::vector<ChartPoint> points{Chart(kStart, 38.5)};
    const DisplayLines lines = BuildDisplayLines(points, kDensity, kStart + 1, kStart + 1000);
    EXPECT_EQ(lines.LineCount(), 0u);
    EXPECT_GT(lines.low, lines.high);
}

// The summary of blocks of points gives the lines and the drift that the points one by one give:
// across spans that cut blocks anywhere, with ties, gaps and long stretches without values, and
// after points were added at the end.
TEST(TrendDisplayTest, TheBlockSummaryDrawsAndFitsWhatThePointsDo) {
    std::vector<ChartPoint> points;
    std::uint32_t seed = 7;
    auto add = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const std::size_t k = points.size();
            // Values on a coarse grid (ties), an hour without values now and then.
            const bool gap = seed % 13 == 0 || (k / 5000) % 7 == 3;
            points.push_back(Chart(kStart + static_cast<std::int64_t>(k) * 700,
                                   gap ? kGap : 38.0 + static_cast<double>(seed >> 28) / 100));
            points.back().values[kP20] = static_cast<float>(seed % 5);
        }
    };
    add(60'000);
    PointSummary summary;
    summary.Rebuild(points);
    for (const bool extended : {false, true}) {
        const std::int64_t end = points.back().unixMilliseconds;
        for (const auto& [from, to] :
             {std::pair{kStart, end}, std::pair{kStart + 12'345, end - 999},
              std::pair{kStart + (end - kStart) / 3, kStart + (end - kStart) / 3 + 4'000'000}}) {
            const std::array<DisplayLines, kQuantityCount> all =
                BuildAllDisplayLines(points, from, to, &summary);
            for (const Quantity q : {kDensity, kP20}) {
                const DisplayLines direct = BuildDisplayLines(points, q, from, to);
                const DisplayLines& summed = all[q];
                ASSERT_GT(direct.points.size(), 1000u);
                ASSERT_EQ(summed.points.size(), direct.points.size());
                for (std::size_t i = 0; i < direct.points.size(); ++i) {
                    ASSERT_EQ(summed.points[i].unixMilliseconds, direct.points[i].unixMilliseconds);
                    ASSERT_EQ(summed.points[i].value, direct.points[i].value);
                }
                EXPECT_EQ(summed.lineStarts, direct.lineStarts);
            }
            const DensityDrift direct = ComputeDensityDrift(points, from, to);
            const DensityDrift summed = ComputeDensityDrift(points, summary, from, to);
            EXPECT_EQ(summed.points, direct.points);
            ASSERT_TRUE(direct.percentPerYear && summed.percentPerYear);
            EXPECT_NEAR(*summed.percentPerYear, *direct.percentPerYear,
                        1e-9 * std::fabs(*direct.percentPerYear) + 1e-9);
        }
        if (!extended) {
            add(777);
            summary.Extend(points);
        }
    }
}

}  // namespace
}  // namespace trend
