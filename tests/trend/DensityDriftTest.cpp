// The density's drift on synthetic series: a known leak through the display's rounding and
// noise, gaps that must not count as zeros, and the limits below which there is no figure.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "sim/TransmitterModel.h"
#include "tests/trend/TrendTestPoints.h"
#include "trend/DensityDrift.h"

namespace trend {
namespace {

constexpr std::int64_t kStart = 1'798'000'000'000;  // December 2026
constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr double kYearMs = 365.0 * 24 * 3600 * 1000;

// A polling cycle every 4 s; density leaks at `percentPerYear` of its first value, is rounded
// to 0.01 as the window shows it, with a deterministic noise of up to +-0.02; every 7th cycle
// has no reply.
std::vector<TrendPoint> LeakingSeries(double percentPerYear, std::int64_t duration) {
    std::vector<TrendPoint> points;
    std::uint32_t seed = 12345;
    for (std::int64_t t = 0, i = 0; t <= duration; t += 4 * kSecond, ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / (1u << 24) - 0.5) * 0.04;
        const double exact =
            38.5 * (1.0 + percentPerYear / 100.0 * static_cast<double>(t) / kYearMs);
        points.push_back(
            Point(kStart + t, i % 7 == 6 ? kGap : std::round((exact + noise) * 100) / 100));
    }
    return points;
}

TEST(DensityDriftTest, FindsAKnownLeakThroughRoundingNoiseAndGaps) {
    // -500 %/year: 0.044 Kg/m3 in two hours, a few display steps.
    const std::int64_t twoHours = 120 * kMinute;
    const std::vector<TrendPoint> points = LeakingSeries(-500.0, twoHours);
    const DensityDrift drift = ComputeDensityDrift(points, kStart, kStart + twoHours);
    ASSERT_TRUE(drift.percentPerYear);
    // The slope is of the first value; the figure is in percent of the (slightly lower) mean.
    const double expected = -500.0 * 38.5 / (38.5 * (1 - 5.0 * 1 / 8760.0));
    EXPECT_NEAR(*drift.percentPerYear, expected, 0.1 * 500);
    EXPECT_EQ(drift.points, 1801 - 1801 / 7) << "gaps are not points";
}

// The simulator's leak as the monitor sees it: raw registers every 4 s, shown to 0.01 Kg/m3.
TEST(DensityDriftTest, FindsTheSimulatorsLeakRate) {
    vellicor::sim::TransmitterConfig config;
    config.leak.percentPerDay = 2.0;
    const vellicor::sim::TransmitterModel model(config);
    std::vector<TrendPoint> points;
    const std::int64_t sixHours = 6 * 60 * kMinute;
    for (std::int64_t t = 0; t <= sixHours; t += 4 * kSecond) {
        const auto raw = model.InputRegistersAt(std::chrono::milliseconds(t));
        points.push_back(Point(kStart + t, raw[vellicor::sim::kDensityRegister] / 100.0));
    }
    const DensityDrift drift = ComputeDensityDrift(points, kStart, kStart + sixHours);
    ASSERT_TRUE(drift.percentPerYear);
    // 2 % of the start value a day; the mean over six hours is 0.25 % below the start.
    EXPECT_NEAR(*drift.percentPerYear, -2.0 * 365 / (1 - 0.0025), 2.0 * 365 * 0.02);
}

TEST(DensityDriftTest, SteadyDensityWithGapsHasNoDrift) {
    std::vector<TrendPoint> points;
    for (int i = 0; i < 300; ++i) {
        points.push_back(Point(kStart + i * 4 * kSecond, i % 3 == 1 ? kGap : 38.5));
    }
    const DensityDrift drift = ComputeDensityDrift(points, kStart, kStart + 300 * 4 * kSecond);
    ASSERT_TRUE(drift.percentPerYear);
    EXPECT_DOUBLE_EQ(*drift.percentPerYear, 0.0) << "a gap read as 0 would make a slope";
    EXPECT_EQ(drift.points, 200);
    EXPECT_EQ(FormatDensityDrift(drift), "密度漂移：0.00 %/年（200 个点）");
}

TEST(DensityDriftTest, OnlyThePointsOfTheShownSpanCount) {
    // Rising for an hour, then falling for an hour: each half alone has its own sign.
    std::vector<TrendPoint> points;
    for (int i = 0; i <= 60; ++i) {
        points.push_back(Point(kStart + i * kMinute, 38.0 + i * 0.01));
    }
    for (int i = 1; i <= 60; ++i) {
        points.push_back(Point(kStart + (60 + i) * kMinute, 38.6 - i * 0.01));
    }
    const DensityDrift rising = ComputeDensityDrift(points, kStart, kStart + 60 * kMinute);
    const DensityDrift falling =
        ComputeDensityDrift(points, kStart + 60 * kMinute, kStart + 120 * kMinute);
    ASSERT_TRUE(rising.percentPerYear && falling.percentPerYear);
    EXPECT_EQ(rising.points, 61);
    EXPECT_EQ(falling.points, 61);
    // 0.01 a minute on a mean of 38.3: 0.6 / 38.3 per hour.
    EXPECT_NEAR(*rising.percentPerYear, 0.6 / 38.3 * 8760 * 100, 1.0);
    EXPECT_NEAR(*falling.percentPerYear, -0.6 / 38.3 * 8760 * 100, 1.0);
}

struct LimitCase {
    const char* name;
    int points;
    std::int64_t spacing;
    int gapsAmong;  // extra gap rows, which add no points
    bool figure;
};

class DriftLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DriftLimits, NeedTenPointsOverTenMinutes) {
    const LimitCase& c = GetParam();
    std::vector<TrendPoint> points;
    std::int64_t t = kStart;
    for (int i = 0; i < c.points; ++i, t += c.spacing) {
        points.push_back(Point(t, 38.5 - i * 0.01));
        if (i < c.gapsAmong) {
            points.push_back(Point(t + 1, kGap));
        }
    }
    const DensityDrift drift = ComputeDensityDrift(points, kStart, kStart + 24 * 60 * kMinute);
    EXPECT_EQ(drift.points, c.points);
    EXPECT_EQ(drift.percentPerYear.has_value(), c.figure);
    if (!c.figure) {
        EXPECT_EQ(FormatDensityDrift(drift),
                  "密度漂移：—（" + std::to_string(c.points) + " 个点）");
    }
}

INSTANTIATE_TEST_SUITE_P(
    DensityDriftTest, DriftLimits,
    ::testing::Values(LimitCase{"NinePointsOverAnHour", 9, 7 * kMinute, 0, false},
                      LimitCase{"TenPointsOverTenMinutes", 10, 66'667, 0, true},
                      LimitCase{"TenPointsJustShortOfTenMinutes", 10, 66'666, 0, false},
                      LimitCase{"NinePointsAndGapsMakeNoTen", 9, 5 * kMinute, 5, false},
                      LimitCase{"NoPoints", 0, kMinute, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DensityDriftTest, LabelShowsTwoDecimalsWithoutANegativeZero) {
    DensityDrift drift;
    drift.points = 128;
    drift.percentPerYear = -3.6549;
    EXPECT_EQ(FormatDensityDrift(drift), "密度漂移：-3.65 %/年（128 个点）");
    drift.percentPerYear = -0.004;
    EXPECT_EQ(FormatDensityDrift(drift), "密度漂移：0.00 %/年（128 个点）");
    drift.percentPerYear = 18250.0;
    EXPECT_EQ(FormatDensityDrift(drift), "密度漂移：18250.00 %/年（128 个点）");
}

}  // namespace
}  // namespace trend
