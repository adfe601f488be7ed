// The four value texts: raw registers from the transmitter as the real-time group shows them, and
// when the display (or the values message) leaves everything as it was.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "monitor/CommLog.h"
#include "resources/ControlIds.h"
#include "tests/support/MonitorTestbed.h"

namespace {

using namespace std::chrono_literals;
using vellicor::testing::ClockTextAt;
using vellicor::testing::MonitorTestbed;

// The registers as sent and the four texts expected from them, in the same order.
struct ValueCase {
    std::array<std::uint16_t, 4> raw;  // registers 0 to 3: pressure, temperature, density, P20
    std::u16string pressure, temperature, density, p20;
};

// Pressure and P20 are thousandths, temperature and density hundredths; temperature shows one
// decimal and the others two, rounded. So 512 gives 0.512 and "0.51", 256 gives 2.56 and "2.6",
// and 999 gives 0.999 and "1.00". Below zero, 65035 - 65535 = -500 shows as "-5.0".
TEST(DisplayValues, RawRegistersBecomeValueTexts) {
    const ValueCase cases[] = {
        {{512, 256, 100, 999}, u"0.51", u"2.6", u"1.00", u"1.00"},
        {{0, 0, 0, 0}, u"0.00", u"0.0", u"0.00", u"0.00"},
        {{32767, 32767, 32767, 32767}, u"32.77", u"327.7", u"327.67", u"32.77"},
        // Above 32767 a value is r - 65535: 65535 reads 0, 32768 reads -32767.
        {{65535, 65535, 65535, 65535}, u"0.00", u"0.0", u"0.00", u"0.00"},
        {{32768, 32768, 32768, 32768}, u"-32.77", u"-327.7", u"-327.67", u"-32.77"},
        {{6000, 65535 - 500, 3850, 5930}, u"6.00", u"-5.0", u"38.50", u"5.93"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.raw[0] << " " << c.raw[1] << " " << c.raw[2] << " " << c.raw[3]);
        MonitorTestbed bed;
        // Set before reading starts, so that the first reply already carries these values.
        bed.Line().Transmitter(1).Config().inputRegisters = c.raw;
        ASSERT_TRUE(bed.OpenPort());
        ASSERT_TRUE(bed.StartReading(u"1"));
        bed.Session().Advance(1100ms);
        EXPECT_EQ(bed.Text(IDC_PRESSURE), c.pressure);
        EXPECT_EQ(bed.Text(IDC_TEMPERATURE), c.temperature);
        EXPECT_EQ(bed.Text(IDC_DENSITY), c.density);
        EXPECT_EQ(bed.Text(IDC_P20), c.p20);
    }
}

// The window's state after the operator has read slave 1 once (values 6.00 23.5 38.50 5.93).
class DisplayAfterOneReading : public testing::Test {
  protected:
    // A failed ASSERT in SetUp makes the framework skip the test body, so the tests can rely on
    // these values being shown.
    void SetUp() override {
        ASSERT_TRUE(bed.OpenPort());
        ASSERT_TRUE(bed.StartReading(u"1"));
        // An absolute time, not a span: the clock stays at 1500 ms afterwards, which is the time
        // the tests expect in new history entries.
        bed.Session().AdvanceTo(1500ms);
        ASSERT_TRUE(bed.StopReading());
        ASSERT_EQ(bed.Text(IDC_PRESSURE), u"6.00");
        // Saved after reading has stopped, so any later difference in the panel comes from the
        // test's own call.
        panel = bed.Text(IDC_HISTORY);
    }

    void ExpectUntouched() {
        EXPECT_EQ(bed.Text(IDC_PRESSURE), u"6.00");
        EXPECT_EQ(bed.Text(IDC_TEMPERATURE), u"23.5");
        EXPECT_EQ(bed.Text(IDC_DENSITY), u"38.50");
        EXPECT_EQ(bed.Text(IDC_P20), u"5.93");
        EXPECT_EQ(bed.Text(IDC_HISTORY), panel);
    }

    MonitorTestbed bed;
    std::u16string panel;
};

// SendMessage returns after the window has handled the message, so the result can be checked at
// once. The new entry goes above the old panel text, and P20 comes first in it although it is the
// last register.
TEST_F(DisplayAfterOneReading, ValuesMessageShowsTheCurrentTransmitterAgain) {
    EXPECT_EQ(bed.Dlg().SendMessage(WM_SHOW_VALUES, SHOW_VALUES_ID, 0), 0);
    EXPECT_EQ(bed.Text(IDC_HISTORY),
              HistorySeparator + ClockTextAt(1500ms) +
                  u" 变送器参数：\r\nP20 = 5.93Bara || Temperature = 23.5C || "
                  u"Pressure = 6.00Bara || Density = 38.50Kg/m3\r\n" +
                  panel + u"\r\n");
}

TEST_F(DisplayAfterOneReading, ValuesMessageWithAnotherIdDoesNothing) {
    EXPECT_EQ(bed.Dlg().SendMessage(WM_SHOW_VALUES, 1229, 0), 0);
    ExpectUntouched();
}

// The first argument picks the station table and the second the address within it. Each call fails
// one of these lookups and must return before it touches a text or the history.
TEST_F(DisplayAfterOneReading, NoAddressNoTableOrUnknownAddressLeaveEverything) {
    bed.Dlg().ShowValues(0, 0);
    bed.Dlg().ShowValues(1, 1);  // one station table only
    bed.Dlg().ShowValues(0, 2);  // no slot holds 2
    ExpectUntouched();
}

TEST_F(DisplayAfterOneReading, SlotWithoutValuesShowsAndLogsTheZeroTexts) {
    // Only the count is cleared. The slot is still found by its address, so unlike an unknown
    // address this shows zeros in place of the old values.
    bed.App().stationTables[0].stations[0].registers.count = 0;
    bed.Dlg().SendMessage(WM_SHOW_VALUES, SHOW_VALUES_ID, 0);
    EXPECT_EQ(bed.Text(IDC_PRESSURE), u"0.00");
    EXPECT_EQ(bed.Text(IDC_TEMPERATURE), u"0.0");
    EXPECT_EQ(bed.Text(IDC_DENSITY), u"0.00");
    EXPECT_EQ(bed.Text(IDC_P20), u"0.00");
    const std::u16string entry = HistorySeparator + ClockTextAt(1500ms) +
                                 u" 变送器参数：\r\nP20 = 0.00Bara || Temperature = 0.0C || "
                                 u"Pressure = 0.00Bara || Density = 0.00Kg/m3\r\n";
    // The zero texts are also entered in the history, above what was there, just like a real
    // reading.
    EXPECT_EQ(bed.Text(IDC_HISTORY), entry + panel + u"\r\n");
}

}  // namespace
