// Replies that are not what was asked for: a stray first byte, another slave, an exception, bytes
// after the frame closed, a pause inside a reply, a byte from another port, bursts longer than
// the receive buffer. Each test reads as a timeline on the virtual clock.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "monitor/CommLog.h"
#include "protocol/LineState.h"
#include "resources/ControlIds.h"
#include "tests/support/MonitorTestbed.h"

namespace {

using namespace std::chrono_literals;
using vellicor::testing::ClockTextAt;
using vellicor::testing::MonitorTestbed;
using vellicor::testing::VirtualTime;

const std::u16string kNoResponseLog = u"\n Error: No Response( wait time is over )!\n ";
const std::u16string kRejectedLog = u"\n Error: Rx data is NG!\n ";

// The one log block of the first cycle, for slave 1 on COM1.
std::u16string FirstBlock(const std::u16string& rx, const std::u16string& status) {
    return u"( 1 )SerialPort: COM1; UnitID: 1 \n Tx: 01 04 00 00 00 04 F1 C9 \n Rx:" + rx + u"\n" +
           status;
}

// The log after the header line.
std::u16string LogBody(const MonitorTestbed& bed) {
    const std::u16string text = bed.LogText();
    return text.substr(text.find(u'\n') + 1);
}

int ValuesEntries(const MonitorTestbed& bed) {
    const std::u16string panel = bed.Text(IDC_HISTORY);
    int count = 0;
    for (std::size_t at = panel.find(u"变送器参数"); at != std::u16string::npos;
         at = panel.find(u"变送器参数", at + 1)) {
        ++count;
    }
    return count;
}

// The operator has opened COM1 and started reading slave 1 at 500 ms, off the clock's ticks.
void StartReadingAtHalfSecond(MonitorTestbed& bed) {
    ASSERT_TRUE(bed.OpenPort());
    bed.Session().AdvanceTo(500ms);
    ASSERT_TRUE(bed.StartReading(u"1"));
}

TEST(EngineReply, StrayFirstByteIsDroppedAndTheRightReplyStillOpensTheFrame) {
    MonitorTestbed bed;
    bed.Line().Transmitter(1).Config().replyDelay = 400ms;
    StartReadingAtHalfSecond(bed);
    bed.Line().InjectAt(1, 600ms, {0x07});

    bed.Session().AdvanceTo(1000ms);
    const VirtualTime lastByte = *bed.Line().LastDeliveryOn(1);
    bed.Session().AdvanceTo(lastByte + 1000ms);
    EXPECT_EQ(bed.Text(IDC_PRESSURE), u"6.00");
    EXPECT_EQ(LogBody(bed), FirstBlock(u"01 04 08 17 70 09 2E 0F 0A 17 2A 50 86 ", u""));
}

TEST(EngineReply, ReplyFromAnotherSlaveEndsByTimeOut) {
    MonitorTestbed bed;
    // 02 04 08 17 70 09 2E 0F 0A 17 2A 5F C2: no byte of it is 01, so none opens a frame.
    bed.Line().Transmitter(1).Config().faults.replyAddress = 2;
    StartReadingAtHalfSecond(bed);

    bed.Session().AdvanceTo(15499ms);
    EXPECT_EQ(bed.Text(IDC_HISTORY).find(u"没有收到变送器的回应"), std::u16string::npos);
    bed.Session().AdvanceTo(15500ms);
    EXPECT_EQ(bed.Text(IDC_HISTORY).rfind(HistorySeparator + ClockTextAt(15500ms) + u"没有收到", 0),
              0u);
    EXPECT_EQ(ValuesEntries(bed), 0);
    EXPECT_EQ(LogBody(bed), FirstBlock(u"", kNoResponseLog));
}

TEST(EngineReply, ExceptionReplyIsNeitherShownNorRecorded) {
    MonitorTestbed bed;
    bed.Line().Transmitter(1).Config().faults.exceptionCode = 2;  // 01 84 02 C2 C1
    StartReadingAtHalfSecond(bed);

    bed.Session().AdvanceTo(1000ms);
    ASSERT_EQ(bed.Line().Deliveries().size(), 5u);
    const VirtualTime lastByte = *bed.Line().LastDeliveryOn(1);
    bed.Session().AdvanceTo(lastByte + 1000ms);
    EXPECT_EQ(ValuesEntries(bed), 0);
    EXPECT_EQ(bed.Text(IDC_PRESSURE), u"0.00");
    EXPECT_EQ(LogBody(bed), FirstBlock(u"", kNoResponseLog));
    // The reading goes on: the next cycle begins 3 s after the frame closed.
    bed.Session().AdvanceTo(lastByte + 3999ms);
    EXPECT_EQ(bed.Line().Writes().size(), 1u);
    bed.Session().AdvanceTo(lastByte + 4000ms);
    EXPECT_EQ(bed.Line().Writes().size(), 2u);
}

TEST(EngineReply, BytesAfterTheFrameClosedAreDropped) {
    MonitorTestbed bed;
    StartReadingAtHalfSecond(bed);
    bed.Session().AdvanceTo(1000ms);
    const VirtualTime lastByte = *bed.Line().LastDeliveryOn(1);
    bed.Session().AdvanceTo(lastByte + 1000ms);
    ASSERT_EQ(ValuesEntries(bed), 1);
    const std::u16string panel = bed.Text(IDC_HISTORY);

    // A late copy of a reply's start, before the next request.
    bed.Line().InjectAt(1, lastByte + 1500ms, {0x01, 0x04});
    bed.Session().AdvanceTo(lastByte + 3999ms);
    EXPECT_EQ(bed.Text(IDC_HISTORY), panel);
    EXPECT_EQ(bed.Line().Writes().size(), 1u);
}

TEST(EngineReply, OneSecondPauseSplitsTheReplyAndItsSecondPartIsDropped) {
    MonitorTestbed bed;
    bed.Line().Transmitter(1).Config().faults.splitAfter = 5;
    bed.Line().Transmitter(1).Config().faults.splitPause = 1000ms;
    StartReadingAtHalfSecond(bed);

    bed.Session().AdvanceTo(600ms);
    ASSERT_EQ(bed.Line().Deliveries().size(), 5u);
    const VirtualTime firstPartEnd = *bed.Line().LastDeliveryOn(1);
    bed.Session().AdvanceTo(firstPartEnd + 1000ms);
    // The first five bytes were taken as the reply and rejected; the slot holds no values yet.
    EXPECT_EQ(ValuesEntries(bed), 1);
    EXPECT_EQ(bed.Text(IDC_PRESSURE), u"0.00");
    EXPECT_EQ(LogBody(bed), FirstBlock(u"01 04 08 17 70 ", kRejectedLog));

    bed.Session().AdvanceTo(firstPartEnd + 2500ms);
    EXPECT_EQ(bed.Line().Deliveries().size(), 13u);
    EXPECT_EQ(ValuesEntries(bed), 1);
}

TEST(EngineReply, ByteFromAnotherPortLosesThePartlyReceivedFrame) {
    MonitorTestbed::Options options;
    options.comNumbers = {1, 2};
    MonitorTestbed bed(options);
    bed.Line().Transmitter(1).Config().inputRegisters = {512, 256, 100, 999};
    bed.Line().Transmitter(1).Config().faults.splitAfter = 4;  // 01 04 08 02 | 00 01 00 00 ...
    bed.Line().Transmitter(1).Config().faults.splitPause = 300ms;
    ASSERT_EQ(bed.App().OpenPortByIndex(1), 0);  // COM2 is monitored too
    StartReadingAtHalfSecond(bed);

    bed.Session().AdvanceTo(600ms);
    ASSERT_EQ(bed.Line().Deliveries().size(), 4u);
    bed.Line().InjectAt(2, 650ms, {0x01});
    bed.Session().AdvanceTo(3000ms);
    // What is left, 00 01 00 00 64 03 E7 A5 60, opens a frame at its 01: not a function-4
    // reply, so nothing is shown and the record stays "no response".
    EXPECT_EQ(ValuesEntries(bed), 0);
    EXPECT_EQ(LogBody(bed), FirstBlock(u"", kNoResponseLog));
}

TEST(EngineReply, BurstOf300BytesWrapsAndTheTransactionEnds) {
    MonitorTestbed bed;
    bed.Line().Transmitter(1).Config().faults.silent = true;
    StartReadingAtHalfSecond(bed);
    bed.Line().InjectAt(1, 600ms, std::vector<std::uint8_t>(300, 0x01));

    // Byte 257 passes the first-byte test and lands at the start of the buffer; 1 s after the
    // burst the frame closes. It is no function-4 reply, and the reading goes on.
    bed.Session().AdvanceTo(1600ms);
    EXPECT_EQ(LogBody(bed), FirstBlock(u"", kNoResponseLog));
    EXPECT_EQ(bed.Line().Writes().size(), 1u);
    bed.Session().AdvanceTo(4600ms);
    EXPECT_EQ(bed.Line().Writes().size(), 2u);
}

TEST(EngineReply, OverlongReplyWhoseByte257IsDroppedStillEnds) {
    MonitorTestbed bed;
    bed.Line().Transmitter(1).Config().faults.silent = true;
    StartReadingAtHalfSecond(bed);
    std::vector<std::uint8_t> burst(300, 0x00);
    burst[0] = 0x01;
    burst[1] = 0x04;
    bed.Line().InjectAt(1, 600ms, burst);

    // Byte 257 (00) is not the slave address and is dropped; the reply time-out stopped long
    // ago, so only the end-of-frame silence can close the frame: it does, 1 s after the burst.
    bed.Session().AdvanceTo(1599ms);
    EXPECT_FALSE(bed.LogExists());
    bed.Session().AdvanceTo(1600ms);
    EXPECT_EQ(LogBody(bed), FirstBlock(u"", kRejectedLog));
    bed.Session().AdvanceTo(4600ms);
    EXPECT_EQ(bed.Line().Writes().size(), 2u);
}

TEST(EngineSteps, StepsWithAnotherIdOrCodeChangeNothing) {
    MonitorTestbed bed;
    bed.Line().Transmitter(1).Config().faults.silent = true;
    StartReadingAtHalfSecond(bed);
    bed.Dlg().SendMessage(WM_MODBUS_STEP, 1228, LINE_IDLE);
    bed.Dlg().SendMessage(WM_MODBUS_STEP, STEP_EVENT_ID, 2);
    EXPECT_EQ(bed.Line().Writes().size(), 1u);
    // The reply time-out runs on from the request.
    bed.Session().AdvanceTo(15500ms);
    EXPECT_EQ(LogBody(bed), FirstBlock(u"", kNoResponseLog));
}

TEST(EngineTimers, IdleTickRunsUntilReadingStops) {
    MonitorTestbed bed;
    CVellicorDlg& dlg = bed.Dlg();
    EXPECT_EQ(bed.Session().TimerDue(dlg, 1224), VirtualTime(3000ms));
    bed.Session().AdvanceTo(3000ms);
    EXPECT_EQ(bed.Session().TimerDue(dlg, 1224), VirtualTime(6000ms));

    ASSERT_TRUE(bed.OpenPort());
    ASSERT_TRUE(bed.StartReading(u"1"));
    EXPECT_FALSE(bed.Session().IsTimerRunning(dlg, 1224));
    EXPECT_TRUE(bed.Session().IsTimerRunning(dlg, 1226));
    ASSERT_TRUE(bed.StopReading());
    for (UINT_PTR id : {1224, 1225, 1226, 1227}) {
        EXPECT_FALSE(bed.Session().IsTimerRunning(dlg, id)) << id;
    }
}

}  // namespace
