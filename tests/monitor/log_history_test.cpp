// The history panel's 10000-character cut, to the character: which entries cut, and what is lost.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/VellicorDlg.h"
#include "monitor/CommLog.h"
#include "resources/ControlIds.h"
#include "tests/support/MonitorTestbed.h"

namespace {

using namespace std::chrono_literals;
using vellicor::testing::ClockTextAt;
using vellicor::testing::MonitorTestbed;

// An old panel text whose every position can be told apart from its neighbours.
std::u16string OldText(std::size_t length) {
    std::u16string text;
    for (std::size_t i = 0; i < length; ++i) {
        text.push_back(static_cast<char16_t>(u'a' + i % 26));
    }
    return text;
}

TEST(LogHistory, ValuesEntryCutsThePanelToExactly10000Characters) {
    MonitorTestbed bed;
    ASSERT_TRUE(bed.OpenPort());
    ASSERT_TRUE(bed.StartReading(u"1"));
    const std::u16string old = OldText(10000 - 10);
    bed.Dlg().historyEdit.SetWindowText(old);

    bed.Session().Advance(1100ms);
    const std::u16string entry = HistorySeparator + ClockTextAt(1027ms) +
                                 u" 变送器参数：\r\nP20 = 5.93Bara || Temperature = 23.5C || "
                                 u"Pressure = 6.00Bara || Density = 38.50Kg/m3\r\n";
    const std::u16string panel = bed.Text(IDC_HISTORY);
    ASSERT_EQ(panel.size(), 10000u);
    // What is lost is the end of the old text and the CR LF that came after it.
    EXPECT_EQ(panel, entry + old.substr(0, 10000 - entry.size()));
}

TEST(LogHistory, RequestEntryIsNeverCutTheNoResponseEntryIs) {
    MonitorTestbed bed;
    bed.Line().Transmitter(1).Config().faults.silent = true;
    ASSERT_TRUE(bed.OpenPort());
    bed.Session().AdvanceTo(500ms);
    const std::u16string old = OldText(10000 - 10);
    bed.Dlg().historyEdit.SetWindowText(old);

    ASSERT_TRUE(bed.StartReading(u"1"));
    const std::u16string request =
        ClockTextAt(500ms) + u" 上位机向SerialPort: COM1 Address: 1 发送读取参数命令．\r\n";
    const std::u16string afterRequest = request + old + u"\r\n";
    EXPECT_EQ(bed.Text(IDC_HISTORY), afterRequest);
    EXPECT_GT(afterRequest.size(), 10000u);

    bed.Session().AdvanceTo(15500ms);
    const std::u16string noResponse =
        HistorySeparator + ClockTextAt(15500ms) +
        u"没有收到变送器的回应.(#请确认地址是否正确或者变送器的电气连接是否正常.)\r\n";
    EXPECT_EQ(bed.Text(IDC_HISTORY), (noResponse + afterRequest).substr(0, 10000));
}

}  // namespace
