// Port control on the main window: choosing, opening and closing COM ports, and the buttons that
// follow the chosen port's state.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "protocol/LineState.h"
#include "resources/ControlIds.h"
#include "tests/support/MonitorTestbed.h"

namespace {

using namespace std::chrono_literals;
using vellicor::testing::MonitorTestbed;

// Drives the main window as a user would, by choosing list entries and pressing buttons, and then
// compares button states, texts, message boxes, timers and the bytes sent on the line. Every case
// starts from a fresh testbed with two ports, and virtual time moves when a test advances it. The
// port flags in stationTables, the dialog's own fields and the global LineState are checked beside
// the window, since a window that looks right could still hide a reading that goes on.
constexpr int kAddressField = IDC_ADDRESS;
constexpr int kPortList = IDC_PORT_LIST;
constexpr int kChangeAddress = IDC_CHANGE_ADDRESS;
constexpr int kReadData = IDC_READ_DATA;
constexpr int kStopReading = IDC_STOP_READING;
constexpr int kOpen = IDC_OPEN_PORT;
constexpr int kClose = IDC_CLOSE_PORT;
constexpr int kHistory = IDC_HISTORY;
constexpr int kPressure = IDC_PRESSURE;

// Timers that must not be running once the port is closed; one left over could go on acting on a
// closed port.
constexpr unsigned kEngineTimers[] = {1224, 1225, 1226, 1227};

// The COM numbers have a gap, so a list index cannot pass for a port number: index 0 goes with
// COM1, index 1 with COM3.
MonitorTestbed::Options TwoPorts() {
    MonitorTestbed::Options options;
    options.comNumbers = {1, 3};
    options.transmitters = {1};
    return options;
}

// Sends the button's message straight to the dialog, so the handler runs even while the button is
// disabled. The tests need this for Close on a port that was never opened.
void SendCommand(CVellicorDlg& dlg, int id, UINT code = BN_CLICKED) {
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)), 0);
}

// An empty display is not blank: the values return to zero with their usual decimals, one for the
// temperature and two for the others.
void ExpectDisplayEmpty(MonitorTestbed& bed) {
    EXPECT_EQ(bed.Text(kHistory), u"");
    EXPECT_EQ(bed.Text(IDC_PRESSURE), u"0.00");
    EXPECT_EQ(bed.Text(IDC_TEMPERATURE), u"0.0");
    EXPECT_EQ(bed.Text(IDC_DENSITY), u"0.00");
    EXPECT_EQ(bed.Text(IDC_P20), u"0.00");
}

void ExpectNoEngineTimer(MonitorTestbed& bed) {
    for (unsigned id : kEngineTimers) {
        EXPECT_FALSE(bed.Session().IsTimerRunning(bed.Dlg(), id)) << id;
    }
}

// Compared as a whole, so a case also notices a button that changed although the operation should
// not have touched it.
struct ButtonStates {
    bool open, close, changeAddress, readData, stopReading, portList;
    friend bool operator==(const ButtonStates&, const ButtonStates&) = default;
};

// Google Test uses this to print a mismatch; without it the message would show raw bytes.
std::ostream& operator<<(std::ostream& out, const ButtonStates& s) {
    return out << "1005=" << s.open << " 1006=" << s.close << " 1002=" << s.changeAddress
               << " 1003=" << s.readData << " 1004=" << s.stopReading << " 1001=" << s.portList;
}

ButtonStates StatesOf(MonitorTestbed& bed) {
    auto on = [&](int id) { return bed.Session().IsEnabled(bed.Dlg(), id); };
    // The order has to be that of the fields in ButtonStates. They are all bool, so two swapped
    // entries would still compile.
    return {on(kOpen),     on(kClose),       on(kChangeAddress),
            on(kReadData), on(kStopReading), on(kPortList)};
}

struct ButtonRow {
    const char* after;
    std::function<void(MonitorTestbed&)> steps;
    ButtonStates expected;
};

TEST(PortControl, ButtonsFollowEachOperation) {
    // ASSERT_TRUE needs a function that returns void, as these lambdas do. On failure it leaves
    // the lambda, and the rest of the row's steps still run.
    auto select = [](MonitorTestbed& bed, int index) {
        ASSERT_TRUE(bed.Session().SelectComboItem(bed.Dlg(), kPortList, index));
    };
    auto click = [](MonitorTestbed& bed, int id) {
        ASSERT_TRUE(bed.Session().Click(bed.Dlg(), id));
    };
    // The expected flags stand for open, close, change address, read, stop and port list. During a
    // reading just close and stop are available; choosing a list entry ends in the closed state,
    // even when it is the open port's own entry.
    const ButtonRow rows[] = {
        {"initialisation", [](MonitorTestbed&) {}, {true, false, false, false, false, true}},
        {"opening",
         [](MonitorTestbed& bed) { ASSERT_TRUE(bed.OpenPort()); },
         {false, true, true, true, true, true}},
        {"closing",
         [&](MonitorTestbed& bed) {
             ASSERT_TRUE(bed.OpenPort());
             click(bed, kClose);
         },
         {true, false, false, false, false, true}},
        {"starting the reading",
         [](MonitorTestbed& bed) {
             ASSERT_TRUE(bed.OpenPort());
             ASSERT_TRUE(bed.StartReading(u"1"));
         },
         {false, true, false, false, true, false}},
        {"stopping the reading",
         [](MonitorTestbed& bed) {
             ASSERT_TRUE(bed.OpenPort());
             ASSERT_TRUE(bed.StartReading(u"1"));
             // A transaction takes 1027 ms, so the reading is stopped after its first reply has
             // been evaluated and before the next request.
             bed.Session().Advance(1100ms);
             ASSERT_TRUE(bed.StopReading());
         },
         {false, true, true, true, true, true}},
        {"closing while reading",
         [&](MonitorTestbed& bed) {
             ASSERT_TRUE(bed.OpenPort());
             ASSERT_TRUE(bed.StartReading(u"1"));
             // No time passes between start and close, so the first request is still waiting for
             // its reply.
             click(bed, kClose);
         },
         {true, false, false, false, false, true}},
        {"choosing a closed port while one is open",
         [&](MonitorTestbed& bed) {
             ASSERT_TRUE(bed.OpenPort(0));
             select(bed, 1);
         },
         {true, false, false, false, false, true}},
        {"choosing the open port's entry again",
         [&](MonitorTestbed& bed) {
             ASSERT_TRUE(bed.OpenPort(0));
             select(bed, 0);
         },
         {true, false, false, false, false, true}},
        {"choosing another port while none is open",
         [&](MonitorTestbed& bed) { select(bed, 1); },
         {true, false, false, false, false, true}},
    };
    for (const ButtonRow& row : rows) {
        SCOPED_TRACE(row.after);
        // A testbed for every row keeps the rows independent of their order.
        MonitorTestbed bed(TwoPorts());
        row.steps(bed);
        EXPECT_EQ(StatesOf(bed), row.expected);
        EXPECT_TRUE(bed.Session().Boxes().empty());
    }
}

TEST(PortControl, ChoosingAnotherPortClosesTheOpenOneAndEmptiesTheWindow) {
    MonitorTestbed bed(TwoPorts());
    ASSERT_TRUE(bed.OpenPort(0));
    ASSERT_TRUE(bed.StartReading(u"1"));
    bed.Session().Advance(1100ms);
    // The list is locked while reading.
    ASSERT_TRUE(bed.StopReading());
    // Shows that there is something to clear; otherwise the checks for an empty display below
    // could pass without any clearing.
    ASSERT_EQ(bed.Text(kPressure), u"6.00");
    ASSERT_NE(bed.Text(kHistory), u"");

    ASSERT_TRUE(bed.Session().SelectComboItem(bed.Dlg(), kPortList, 1));

    EXPECT_EQ(bed.App().stationTables[0].portOpen, 0);
    // Choosing a port does not open it: the new entry stays closed until Open is pressed.
    EXPECT_EQ(bed.App().stationTables[1].portOpen, 0);
    EXPECT_EQ(bed.Dlg().CurrentPortIndex, 1);
    EXPECT_EQ(bed.Dlg().ReadingActive, 0);
    EXPECT_EQ(bed.Text(kAddressField), u"");
    ExpectDisplayEmpty(bed);
    ExpectNoEngineTimer(bed);
    EXPECT_EQ(LineState, LINE_IDLE);

    // 20 s exceed both the 15 s wait for a reply and several reading cycles, so a timer that
    // survived would have sent a request by then.
    const std::size_t writes = bed.Line().Writes().size();
    bed.Session().Advance(20s);
    EXPECT_EQ(bed.Line().Writes().size(), writes);
}

TEST(PortControl, AReopenedPortIsMonitoredAgain) {
    MonitorTestbed bed(TwoPorts());
    ASSERT_TRUE(bed.OpenPort(0));
    ASSERT_TRUE(bed.StartReading(u"1"));
    bed.Session().Advance(1100ms);
    // Closes in the middle of the reading, without stopping it first; closing has to end the
    // reading itself.
    ASSERT_TRUE(bed.Session().Click(bed.Dlg(), kClose));
    EXPECT_EQ(bed.Dlg().ReadingActive, 0);
    ExpectNoEngineTimer(bed);
    // Closing keeps what was shown; opening starts from an empty display.
    EXPECT_NE(bed.Text(kHistory), u"");
    ASSERT_TRUE(bed.OpenPort(0));
    ExpectDisplayEmpty(bed);

    // Closes again and goes through the other entry and back, so the last opening also follows a
    // change of the chosen port.
    ASSERT_TRUE(bed.Session().Click(bed.Dlg(), kClose));
    ASSERT_TRUE(bed.Session().SelectComboItem(bed.Dlg(), kPortList, 1));
    ASSERT_TRUE(bed.Session().SelectComboItem(bed.Dlg(), kPortList, 0));
    ASSERT_TRUE(bed.OpenPort(0));

    // Values other than before: 7250 thousandths show as 7.25, which cannot be the 6.00 left from
    // the first reading.
    bed.Line().Transmitter(1).Config().inputRegisters = {7250, 2000, 3000, 7000};
    const std::size_t writes = bed.Line().WritesOn(1).size();
    ASSERT_TRUE(bed.StartReading(u"1"));
    bed.Session().Advance(1100ms);
    // Exactly one request within 1100 ms, the next being due 4027 ms after the start. Two would
    // mean that the earlier reading was still running beside the new one.
    ASSERT_EQ(bed.Line().WritesOn(1).size(), writes + 1);
    // A Modbus RTU request to address 1: function 4, start register 0, four registers, then the
    // CRC with its low byte first.
    EXPECT_EQ(bed.Line().WritesOn(1).back().bytes,
              (std::vector<std::uint8_t>{0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9}));
    EXPECT_EQ(bed.Text(kPressure), u"7.25");
    EXPECT_TRUE(bed.Session().Boxes().empty());
}

TEST(PortControl, AFailedCloseIsReportedAndChangesNothing) {
    MonitorTestbed bed(TwoPorts());
    // The chosen port was never opened, so its monitoring cannot be suspended.
    const ButtonStates before = StatesOf(bed);
    // Close is disabled at this point, so the message goes to the dialog directly.
    SendCommand(bed.Dlg(), kClose);

    ASSERT_EQ(bed.Session().Boxes().size(), 1u);
    EXPECT_EQ(bed.Session().Boxes()[0].text, u"串口断开失败.");
    EXPECT_EQ(StatesOf(bed), before);
}

TEST(PortControl, AFailedOpenShowsNothingAndChangesNothing) {
    MonitorTestbed bed(TwoPorts());
    // Fails the next open of COM1 alone. The failure is seen in the port flag and the unchanged
    // buttons, not in a message box.
    bed.Line().Port(1).FailNext(serial::testing::CommOp::Open, EBUSY);
    const ButtonStates before = StatesOf(bed);

    ASSERT_TRUE(bed.Session().Click(bed.Dlg(), kOpen));

    EXPECT_EQ(bed.App().stationTables[0].portOpen, 0);
    EXPECT_TRUE(bed.Session().Boxes().empty());
    EXPECT_EQ(StatesOf(bed), before);
}

TEST(PortControl, OpeningWhileTheLineIsBusySaysSoAndKeepsThePortOpen) {
    MonitorTestbed bed(TwoPorts());
    // A transaction of another kind still in flight.
    LineState = LINE_REQUEST_SENT;

    ASSERT_TRUE(bed.Session().Click(bed.Dlg(), kOpen));

    ASSERT_EQ(bed.Session().Boxes().size(), 1u);
    EXPECT_EQ(bed.Session().Boxes()[0].text, u"串口繁忙,请稍候重试！");
    // The busy line does not undo the opening: the port flag is set and the buttons are those of
    // an open port, although the box was shown.
    EXPECT_EQ(bed.App().stationTables[0].portOpen, 1);
    EXPECT_EQ(StatesOf(bed), (ButtonStates{false, true, true, true, true, true}));
}

TEST(PortControl, WithoutASelectionOpenAndCloseDoNothing) {
    MonitorTestbed bed(TwoPorts());
    // -1 removes the selection, so both handlers run without an entry to work on and have to
    // return before using it as an index.
    bed.Dlg().portList.SetCurSel(-1);

    SendCommand(bed.Dlg(), kOpen);
    SendCommand(bed.Dlg(), kClose);

    EXPECT_EQ(bed.App().stationTables[0].portOpen, 0);
    EXPECT_TRUE(bed.Session().Boxes().empty());
}

}  // namespace
