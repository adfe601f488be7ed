// The trend window of the Windows program under Wine: opened from the main window's system menu
// with the record's rows, drawn with lines where the record has rows and nothing where it has
// none, zoomed by the wheel, narrowed by a drag, shown whole by a double click, following live
// rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "app/ProgramContext.h"
#include "app/TrendMenu.h"
#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "monitor/MeasurementFormat.h"
#include "platform/TextFunctions.h"
#include "platform/win32/Win32TrendWindow.h"
#include "protocol/LineState.h"
#include "protocol/ModbusMaster.h"
#include "tests/platform/Win32Harness.h"
#include "tests/support/TempDirectory.h"
#include "trend/MeasurementCsvReader.h"
#include "trend/win32/Win32TrendSession.h"

namespace trend {
namespace {

using namespace platform::win32;

constexpr std::int64_t kMinute = 60'000;

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

MeasurementRow Row(std::int64_t at, double density) {
    MeasurementRow row;
    row.unixMilliseconds = at;
    row.comNumber = 1;
    row.slaveAddress = 1;
    row.p20 = "5.93";
    row.temperature = "23.5";
    row.pressure = "6.00";
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", density);
    row.density = text;
    return row;
}

// Which columns of a plot's area show the line colour.
std::vector<bool> ColumnsWithLine(const std::vector<std::uint32_t>& pixels, int width,
                                  const Bounds& area) {
    std::vector<bool> columns(static_cast<std::size_t>(area.width), false);
    for (int x = 0; x < area.width; ++x) {
        for (int y = area.top; y < area.top + area.height; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * width + area.left + x;
            if (pixels[at] == kTrendLineColour) {
                columns[static_cast<std::size_t>(x)] = true;
                break;
            }
        }
    }
    return columns;
}

class TrendWindowOnWin32 : public ::testing::Test {
  protected:
    TrendWindowOnWin32() {
        // Readings a minute apart for 12 minutes, none for the next 16 (the reading was
        // stopped), then 12 more; the density falls 0.01 Kg/m3 a minute. They end 10 minutes
        // ago. A row older than a week is left out.
        start = NowMs() - 50 * kMinute;
        std::ofstream csv(dir.Path() / "measurements.csv", std::ios::binary);
        csv << kMeasurementCsvHeader << "\r\n";
        for (int i = 0; i < 40; ++i) {
            if (i < 12 || i >= 28) {
                csv << measurement::FormatRow(Row(start + i * kMinute, 38.50 - 0.01 * i));
            }
        }
        csv << measurement::FormatRow(Row(start - 8LL * 24 * 60 * kMinute, 99.99));
    }

    void SetUp() override {
        LineState = LINE_IDLE;
        app.master = &master;
        app.m_pMainWnd = &dlg;
        master.ownerWindow = &dlg;
        ASSERT_TRUE(dlg.Create());
        ChooseSystemCommand(WindowOf(dlg), IDM_TRENDWINDOW);
        window = session.Window();
        ASSERT_NE(window, nullptr);
        // Open at once, saying that the record is being read off the window thread.
        if (session.Reading()) {
            EXPECT_EQ(Utf16ToUtf8(ShownTrendPicture(window)->drift), kTrendReadingText);
        }
        ASSERT_TRUE(harness.ServeUntil([this] { return !session.Reading(); }));
    }
    void TearDown() override {
        dlg.DestroyWindow();
        app.m_pMainWnd = nullptr;
        master.ownerWindow = nullptr;
    }

    // The middle of the density plot's area, in the window's client coordinates.
    std::pair<int, int> DensityMiddle() const {
        int width = 0;
        int height = 0;
        DrawnTrendWindow(window, width, height);
        const Bounds area = TrendPlotAreas(*ShownTrendPicture(window), width, height)[0];
        return {area.left + area.width / 2, area.top + area.height / 2};
    }

    vellicor::test_support::TempDirectory dir{"vellicor-trend-win32"};
    Win32Harness harness;
    CVellicorApp app;
    Win32TrendSession session{dir.Path()};
    vellicor::ProgramContext context{
        {.protocol = &app, .trendWindow = TrendWindowOpenerFor(session)}};
    CModbusMaster master;
    CVellicorDlg dlg;
    NativeWindow window = nullptr;
    std::int64_t start = 0;
};

TEST_F(TrendWindowOnWin32, OpensFromTheSystemMenuWithTheRecordsRowsAndTheDrift) {
    const std::vector<std::u16string> items = SystemMenuTexts(WindowOf(dlg));
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back(), kTrendMenuText) << "below the About item";

    EXPECT_TRUE(IsNativeVisible(window));
    EXPECT_EQ(NativeText(window), u"趋势图 - COM1，地址 1");
    EXPECT_EQ(session.View().Shown().size(), 24u) << "the week's rows, not the older one";
    EXPECT_EQ(session.View().From(), start);
    EXPECT_EQ(session.View().To(), start + 39 * kMinute);
    const TrendPicture* picture = ShownTrendPicture(window);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->plots.size(), 4u);
    EXPECT_EQ(picture->plots[0].title, u"密度 Kg/m3");
    const std::string drift = Utf16ToUtf8(picture->drift);
    EXPECT_EQ(drift.rfind("密度漂移：-", 0), 0u) << drift;
    EXPECT_NE(drift.find("（24 个点）"), std::string::npos) << drift;

    // The menu again brings the same window forward; once closed, it opens anew.
    ChooseSystemCommand(WindowOf(dlg), IDM_TRENDWINDOW);
    EXPECT_EQ(session.Window(), window);
    DestroyNativeWindow(window);
    EXPECT_EQ(session.Window(), nullptr);
    ChooseSystemCommand(WindowOf(dlg), IDM_TRENDWINDOW);
    ASSERT_NE(session.Window(), nullptr);
    ASSERT_TRUE(harness.ServeUntil([this] { return !session.Reading(); }));
    EXPECT_EQ(session.View().Shown().size(), 24u);
}

TEST_F(TrendWindowOnWin32, EveryPlotDrawsLinesWhereTheRecordHasRowsAndNothingInTheGap) {
    int width = 0;
    int height = 0;
    const std::vector<std::uint32_t> pixels = DrawnTrendWindow(window, width, height);
    ASSERT_GT(width, 200);
    const TrendPicture& picture = *ShownTrendPicture(window);
    const std::vector<Bounds> areas = TrendPlotAreas(picture, width, height);
    ASSERT_EQ(areas.size(), 4u);
    for (std::size_t plot = 0; plot < areas.size(); ++plot) {
        const Bounds& area = areas[plot];
        const std::vector<bool> line = ColumnsWithLine(pixels, width, area);
        const auto column = [&](double minutes) {
            return static_cast<std::size_t>(minutes / 39 * area.width);
        };
        // Rows at minutes 0 to 11 and 28 to 39; nothing from 12 to 27.
        for (double m : {0.5, 5.0, 10.5, 28.5, 33.0, 38.5}) {
            EXPECT_TRUE(line[column(m)]) << "plot " << plot << ", minute " << m;
        }
        for (double m : {12.5, 16.0, 20.0, 24.0, 27.4}) {
            EXPECT_FALSE(line[column(m)]) << "plot " << plot << ", minute " << m;
        }
    }
}

TEST_F(TrendWindowOnWin32, TheWheelZoomsAboutThePointerADragNarrowsADoubleClickShowsAll) {
    const auto [x, y] = DensityMiddle();
    const std::int64_t fullFrom = session.View().From();
    const std::int64_t fullTo = session.View().To();
    const double middle = (fullFrom + fullTo) / 2.0;

    WheelNative(window, x, y, 1);
    EXPECT_FALSE(session.View().Following());
    const std::int64_t zoomed = session.View().To() - session.View().From();
    EXPECT_NEAR(static_cast<double>(zoomed), 0.8 * static_cast<double>(fullTo - fullFrom), 2);
    // The time under the pointer stays where it was.
    EXPECT_NEAR((session.View().From() + session.View().To()) / 2.0, middle, kMinute / 10);
    EXPECT_EQ(ShownTrendPicture(window)->to - ShownTrendPicture(window)->from,
              static_cast<double>(zoomed))
        << "the window draws the new span";

    WheelNative(window, x, y, -2);
    EXPECT_GT(session.View().To() - session.View().From(), fullTo - fullFrom);

    DoubleClickNative(window, x, y);
    EXPECT_TRUE(session.View().Following());
    EXPECT_EQ(session.View().From(), fullFrom);
    EXPECT_EQ(session.View().To(), fullTo);

    // A drag from the middle to the right end of the plot shows the second half.
    int width = 0;
    int height = 0;
    DrawnTrendWindow(window, width, height);
    const Bounds area = TrendPlotAreas(*ShownTrendPicture(window), width, height)[0];
    DragNative(window, x, y, area.left + area.width, y);
    EXPECT_FALSE(session.View().Following());
    const double perPixel = static_cast<double>(fullTo - fullFrom) / area.width;
    EXPECT_NEAR(static_cast<double>(session.View().From()), middle, 2 * perPixel);
    EXPECT_NEAR(static_cast<double>(session.View().To()), static_cast<double>(fullTo),
                2 * perPixel);
}

TEST_F(TrendWindowOnWin32, LiveRowsExtendTheLinesAndAMissingReplyBreaksThem) {
    const std::int64_t last = start + 39 * kMinute;
    session.OnMeasurement(Row(last + kMinute, 38.10));
    EXPECT_EQ(session.View().To(), last + kMinute) << "the window follows the reading";
    const TrendPlotPicture* density = &ShownTrendPicture(window)->plots[0];
    ASSERT_EQ(density->lines.size(), 2u);
    EXPECT_EQ(density->lines.back().back().first, static_cast<double>(last + kMinute));

    MeasurementRow missing = Row(last + 2 * kMinute, 0);
    missing.status = MeasurementStatus::NoResponse;
    missing.density = missing.p20 = missing.temperature = missing.pressure = "";
    session.OnMeasurement(missing);
    session.OnMeasurement(Row(last + 3 * kMinute, 38.08));
    session.OnMeasurement(Row(last + 4 * kMinute, 38.07));
    density = &ShownTrendPicture(window)->plots[0];
    EXPECT_EQ(density->lines.size(), 3u) << "no line across the missing reply";
    EXPECT_EQ(session.View().To(), last + 4 * kMinute);

    // A zoomed window stays where the operator put it.
    const auto [x, y] = DensityMiddle();
    WheelNative(window, x, y, 1);
    const std::int64_t to = session.View().To();
    session.OnMeasurement(Row(last + 5 * kMinute, 38.06));
    EXPECT_EQ(session.View().To(), to);
}

}  // namespace
}  // namespace trend
