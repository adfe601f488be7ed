// What the trend window shows, whatever draws it: one transmitter, the newest row's; the span it
// follows and the spans the operator's zoom, steps and drags give.

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "tests/trend/TrendTestPoints.h"
#include "trend/TrendViewState.h"

namespace trend {
namespace {

// Checks the state behind the trend window without any drawing: rows go in through SetPoints and
// AddPoint, and the title, the rows shown and the time span are read back. The rows set the span
// until Zoom, Pan or Select fixes one, and Follow hands it back to the rows. The last test covers
// the value axis separately, feeding PlotValueRange hand-made limits.
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kNow = 1'800'000'000'000;

// Offsets are minutes from kNow and may be given out of order. The density is constant because
// these tests look only at times and transmitters.
ChartPoint At(std::int64_t minute, std::uint8_t com, std::uint8_t address) {
    ChartPoint p = Chart(kNow + minute * kMinute, 38.5);
    p.comNumber = com;
    p.slaveAddress = address;
    return p;
}

TEST(TrendViewState, ShowsTheNewestRowsTransmitterAndTurnsWithTheReading) {
    TrendViewState view;
    // The row at minute 10 comes from address 2, so three of the four rows are shown. The span
    // ends at minute 30 although kNow is passed as the time, so the rows decide it.
    view.SetPoints({At(0, 1, 1), At(10, 1, 2), At(20, 1, 1), At(30, 1, 1)}, kNow);
    EXPECT_EQ(view.Title(), "趋势图 - COM1，地址 1");
    EXPECT_EQ(view.Shown().size(), 3u);
    EXPECT_EQ(view.From(), kNow);
    EXPECT_EQ(view.To(), kNow + 30 * kMinute);

    view.AddPoint(At(40, 2, 7), kNow);
    EXPECT_EQ(view.Title(), "趋势图 - COM2，地址 7");
    ASSERT_EQ(view.Shown().size(), 1u);
    // One point: ten minutes about it.
    EXPECT_EQ(view.From(), kNow + 35 * kMinute);
    EXPECT_EQ(view.To(), kNow + 45 * kMinute);

    // A clock set back: the points stay in time order, the newest row's transmitter shown.
    view.AddPoint(At(5, 1, 1), kNow);
    EXPECT_EQ(view.Title(), "趋势图 - COM2，地址 7");
    view.AddPoint(At(50, 1, 1), kNow);
    // Minutes 0, 5, 20, 30 and 50: the late row was kept while another transmitter was shown.
    ASSERT_EQ(view.Shown().size(), 5u);
    for (std::size_t i = 1; i < view.Shown().size(); ++i) {
        EXPECT_LE(view.Shown()[i - 1].unixMilliseconds, view.Shown()[i].unixMilliseconds);
    }
}

TEST(TrendViewState, WithoutPointsTheLastHourIsShown) {
    TrendViewState view;
    view.SetPoints({}, kNow);
    EXPECT_EQ(view.Title(), "趋势图");
    EXPECT_EQ(view.From(), kNow - 60 * kMinute);
    EXPECT_EQ(view.To(), kNow);
}

TEST(TrendViewState, TheOperatorsSpansStopFollowingAndNeverNarrowBelowTenSeconds) {
    struct Case {
        const char* what;
        // A plain function pointer suffices because the lambdas capture nothing.
        void (*act)(TrendViewState&);
        std::int64_t from;
        std::int64_t to;
    };
    // Each case starts from a 10-minute span. A notch in multiplies it by 0.8, giving 8 minutes;
    // two notches out divide it by 0.64, giving 937,500 ms, which ends at minute 10 and so starts
    // 337,500 ms before kNow. A step moves by a fifth of the span, 2 minutes.
    const Case cases[] = {
        {"a notch in about the start", [](TrendViewState& v) { v.Zoom(1, kNow); }, kNow,
         kNow + 8 * kMinute},
        {"two notches out about the end",
         [](TrendViewState& v) { v.Zoom(-2, kNow + 10 * kMinute); }, kNow - 337'500,
         kNow + 10 * kMinute},
        {"zoomed in far", [](TrendViewState& v) { v.Zoom(60, kNow + 5 * kMinute); },
         kNow + 5 * kMinute - 5'000, kNow + 5 * kMinute + 5'000},
        {"a step later", [](TrendViewState& v) { v.Pan(1); }, kNow + 2 * kMinute,
         kNow + 12 * kMinute},
        {"a step earlier", [](TrendViewState& v) { v.Pan(-1); }, kNow - 2 * kMinute,
         kNow + 8 * kMinute},
        {"a drag right to left",
         [](TrendViewState& v) { v.Select(kNow + 4 * kMinute, kNow + kMinute); }, kNow + kMinute,
         kNow + 4 * kMinute},
        {"a drag of a second", [](TrendViewState& v) { v.Select(kNow, kNow + 1000); }, kNow,
         kNow + 10'000},
    };
    // A fresh view for each case keeps one action's span from leaking into the next.
    for (const Case& c : cases) {
        TrendViewState view;
        view.SetPoints({At(0, 1, 1), At(10, 1, 1)}, kNow);
        c.act(view);
        EXPECT_FALSE(view.Following()) << c.what;
        EXPECT_EQ(view.From(), c.from) << c.what;
        EXPECT_EQ(view.To(), c.to) << c.what;
        // A new row leaves the operator's span; showing everything follows again.
        view.AddPoint(At(11, 1, 1), kNow);
        EXPECT_EQ(view.To(), c.to) << c.what;
        view.Follow(kNow);
        EXPECT_EQ(view.To(), kNow + 11 * kMinute) << c.what;
    }
}

// The value axis pads its lines' range and stays finite, whatever the values.
TEST(TrendViewState, TheValueAxisIsPaddedAndStaysFinite) {
    const double big = 1.7e308;
    const struct {
        // The padding is 8% of the range (0.04 on 0.5), or 1% of the value when both limits are
        // equal (0.385 on 38.5).
        double low, high, expectLow, expectHigh;
    } cases[] = {
        {38.0, 38.5, 37.96, 38.54},
        {38.5, 38.5, 38.115, 38.885},
        {1, -1, -0.08, 1.08},  // no values: 0 to 1
    };
    for (const auto& c : cases) {
        DisplayLines lines;
        lines.low = c.low;
        lines.high = c.high;
        const ValueRange range = PlotValueRange(lines);
        EXPECT_NEAR(range.low, c.expectLow, 1e-9) << c.low;
        EXPECT_NEAR(range.high, c.expectHigh, 1e-9) << c.high;
    }
    // For the first pair high minus low is 3.4e308, beyond the largest double, so a plain
    // subtraction would give infinity.
    for (const auto& [low, high] :
         {std::pair{-big, big}, std::pair{big, big}, std::pair{-big, -big}}) {
        DisplayLines lines;
        lines.low = low;
        lines.high = high;
        const ValueRange range = PlotValueRange(lines);
        EXPECT_TRUE(std::isfinite(range.low) && std::isfinite(range.high)) << low << " " << high;
        // Not strict, so a limit without finite room for padding may stay on the value itself.
        EXPECT_LE(range.low, low);
        EXPECT_GE(range.high, high);
    }
}

}  // namespace
}  // namespace trend
