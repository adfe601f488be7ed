// One polling cycle as the operator and the line see it: the request, the reply, the values
// 1 s after the reply's last byte, the log at the end of the cycle, the next request 3 s later;
// and the same cycle when the transmitter stays silent.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "monitor/CommLog.h"
#include "resources/ControlIds.h"
#include "tests/support/MonitorTestbed.h"

namespace {

using namespace std::chrono_literals;
using vellicor::testing::ClockTextAt;
using vellicor::testing::MonitorTestbed;
using vellicor::testing::VirtualTime;

const std::vector<std::uint8_t> kReadSlave1 = {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9};

std::u16string RequestEntry(VirtualTime t) {
    return ClockTextAt(t) + u" 上位机向SerialPort: COM1 Address: 1 发送读取参数命令．\r\n";
}

std::u16string LogHeader(VirtualTime t) {
    return u"File saved time: " + ClockTextAt(t) + u"\n";
}

TEST(EngineCycle, RequestReplyValuesLogAndNextRequest) {
    MonitorTestbed bed;
    bed.Line().Transmitter(1).Config().inputRegisters = {512, 256, 100, 999};
    ASSERT_TRUE(bed.OpenPort());
    ASSERT_TRUE(bed.StartReading(u"1"));

    // The request is on the line at once, and in the panel.
    ASSERT_EQ(bed.Line().Writes().size(), 1u);
    EXPECT_EQ(bed.Line().Writes()[0].bytes, kReadSlave1);
    EXPECT_EQ(bed.Line().Writes()[0].at, 0ms);
    EXPECT_EQ(bed.Text(IDC_HISTORY), RequestEntry(0ms) + u"\r\n");

    bed.Session().Advance(100ms);
    const VirtualTime lastByte = *bed.Line().LastDeliveryOn(1);
    ASSERT_EQ(bed.Line().Deliveries().size(), 13u);

    // The reply frame ends by 1000 ms of silence, not earlier.
    bed.Session().AdvanceTo(lastByte + 999ms);
    EXPECT_EQ(bed.Text(IDC_PRESSURE), u"0.00");
    EXPECT_FALSE(bed.LogExists());

    bed.Session().AdvanceTo(lastByte + 1000ms);
    EXPECT_EQ(bed.Text(IDC_PRESSURE), u"0.51");
    EXPECT_EQ(bed.Text(IDC_TEMPERATURE), u"2.6");
    EXPECT_EQ(bed.Text(IDC_DENSITY), u"1.00");
    EXPECT_EQ(bed.Text(IDC_P20), u"1.00");
    const VirtualTime shownAt = lastByte + 1000ms;
    const std::u16string valuesEntry =
        HistorySeparator + ClockTextAt(shownAt) +
        u" 变送器参数：\r\nP20 = 1.00Bara || Temperature = 2.6C || Pressure = 0.51Bara || "
        u"Density = 1.00Kg/m3\r\n";
    EXPECT_EQ(bed.Text(IDC_HISTORY), valuesEntry + RequestEntry(0ms) + u"\r\n" + u"\r\n");

    // The cycle ended with the reply: its record is in the log.
    EXPECT_EQ(bed.LogText(), LogHeader(shownAt) +
                                 u"( 1 )SerialPort: COM1; UnitID: 1 \n"
                                 u" Tx: 01 04 00 00 00 04 F1 C9 \n"
                                 u" Rx:01 04 08 02 00 01 00 00 64 03 E7 A5 60 \n");

    // The next cycle begins 3000 ms later.
    bed.Session().AdvanceTo(shownAt + 2999ms);
    EXPECT_EQ(bed.Line().Writes().size(), 1u);
    bed.Session().AdvanceTo(shownAt + 3000ms);
    ASSERT_EQ(bed.Line().Writes().size(), 2u);
    EXPECT_EQ(bed.Line().Writes()[1].bytes, kReadSlave1);
}

TEST(EngineCycle, SilentTransmitterTimesOutAfter15Seconds) {
    MonitorTestbed bed;
    bed.Line().Transmitter(1).Config().faults.silent = true;
    ASSERT_TRUE(bed.OpenPort());
    // Half a second off the clock's ticks, so every entry's second is unambiguous.
    bed.Session().AdvanceTo(500ms);
    ASSERT_TRUE(bed.StartReading(u"1"));
    const std::u16string afterRequest = bed.Text(IDC_HISTORY);

    bed.Session().AdvanceTo(15499ms);
    EXPECT_EQ(bed.Text(IDC_HISTORY), afterRequest);
    EXPECT_FALSE(bed.LogExists());

    bed.Session().AdvanceTo(15500ms);
    const std::u16string noResponseEntry =
        HistorySeparator + ClockTextAt(15500ms) +
        u"没有收到变送器的回应.(#请确认地址是否正确或者变送器的电气连接是否正常.)\r\n";
    EXPECT_EQ(bed.Text(IDC_HISTORY), noResponseEntry + afterRequest + u"\r\n");
    EXPECT_EQ(bed.Text(IDC_PRESSURE), u"0.00");
    EXPECT_EQ(bed.LogText(), LogHeader(15500ms) +
                                 u"( 1 )SerialPort: COM1; UnitID: 1 \n"
                                 u" Tx: 01 04 00 00 00 04 F1 C9 \n"
                                 u" Rx:\n"
                                 u"\n Error: No Response( wait time is over )!\n ");

    bed.Session().AdvanceTo(18499ms);
    EXPECT_EQ(bed.Line().Writes().size(), 1u);
    bed.Session().AdvanceTo(18500ms);
    EXPECT_EQ(bed.Line().Writes().size(), 2u);
}

}  // namespace
