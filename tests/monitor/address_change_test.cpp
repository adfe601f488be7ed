// The change-address dialog driven from the main window over the simulated line: the write on
// the line, the outcome boxes, the inputs it refuses, and the engine back at rest afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "monitor/AddressChange.h"
#include "monitor/ChgAddressDlg.h"
#include "monitor/EngineState.h"
#include "platform/TextFunctions.h"
#include "protocol/LineState.h"
#include "resources/ControlIds.h"
#include "tests/support/MonitorTestbed.h"

namespace {

using namespace std::chrono_literals;
using platform::headless::DialogDriver;
using vellicor::testing::MonitorTestbed;
using Bytes = std::vector<std::uint8_t>;

// The template's resource id, by which WhenDialogOpens ties a script to the dialog. A dialog that
// opens without a script fails the test.
constexpr UINT kChangeAddressDialog = 129;
constexpr int kAddressField = IDC_ADDRESS;
constexpr int kChangeAddress = IDC_CHANGE_ADDRESS;
constexpr int kReadData = IDC_READ_DATA;
constexpr int kClose = IDC_CLOSE_PORT;
constexpr int kSearch = IDC_SEARCH;
constexpr int kPressure = IDC_PRESSURE;
constexpr int kNewAddress = IDC_NEW_ADDRESS;
constexpr int kOldAddress = IDC_OLD_ADDRESS;

// 1224 is the idle tick that polls. ExpectEngineAtRest wants all four stopped, since one left
// running would let the engine act after the dialog has gone.
constexpr unsigned kEngineTimers[] = {1224, 1225, 1226, 1227};

// Modbus function 6 to slave 1: register 0x6600 takes the value 0x0002, and the CRC follows low
// byte first. A transmitter that accepts the write answers with the same eight bytes, so this is
// also the expected echo.
const Bytes kWriteOneToTwo{0x01, 0x06, 0x66, 0x00, 0x00, 0x02, 0x16, 0x83};

// Posts the button's command straight to the window, so it arrives even when the button is
// disabled; Session().Click goes through the button instead.
void SendCommand(CVellicorDlg& dlg, int id) {
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
}

// COM1 open, slave 1 read once and the reading stopped: the address change's starting point.
void ReadOnceAtOne(MonitorTestbed& bed) {
    // A failed ASSERT here leaves only this helper, not the calling test, which then goes on with
    // a window that is not ready. The first failure reported is therefore the one to look at.
    ASSERT_TRUE(bed.OpenPort());
    ASSERT_TRUE(bed.StartReading(u"1"));
    // A reply is closed by one second of silence, so 1100 ms is enough for the answer to arrive
    // and be taken in.
    bed.Session().Advance(1100ms);
    ASSERT_TRUE(bed.StopReading());
    // The dialog offers CurrentAddress as the old address, so without a completed read it would
    // start from 0 and refuse every new address.
    ASSERT_EQ(bed.Dlg().CurrentAddress, 1);
}

// Opens the dialog with the button; `script` runs while it is open.
void ChangeAddress(MonitorTestbed& bed, std::function<void(DialogDriver&)> script) {
    // The script has to be registered before the click: the click opens the dialog, runs the
    // script and comes back once the dialog has ended, so callers can check the outcome on the
    // next line.
    bed.Session().WhenDialogOpens(kChangeAddressDialog, std::move(script));
    ASSERT_TRUE(bed.Session().Click(bed.Dlg(), kChangeAddress));
}

// Types the new address, presses "确定" and lets the engine bring the outcome.
std::function<void(DialogDriver&)> Submit(std::u16string newAddress) {
    // The text is captured by value because the returned function runs after Submit and its
    // parameter are gone.
    return [newAddress](DialogDriver& d) {
        ASSERT_TRUE(d.Type(kNewAddress, newAddress));
        ASSERT_TRUE(d.Click(IDOK));
        // Twenty seconds is longer than the 15 s wait for an answer, so this one helper serves the
        // echo, the rejected reply and the silent transmitter alike.
        EXPECT_TRUE(d.AdvanceUntilEnded(20s));
    };
}

// Checks the engine's shared state and its timers after the dialog has ended, whatever the
// outcome. ActiveAddressDialog pointed at the dialog while it was open, so it must be null once
// that object is no longer there.
void ExpectEngineAtRest(MonitorTestbed& bed) {
    EXPECT_EQ(LineState, LINE_IDLE);
    EXPECT_EQ(AddressDialogOpen, 0);
    EXPECT_EQ(ActiveAddressDialog, nullptr);
    for (unsigned id : kEngineTimers) {
        EXPECT_FALSE(bed.Session().IsTimerRunning(bed.Dlg(), id)) << id;
    }
}

// Returns every box shown since the testbed was made, so comparing with a list of one text also
// proves that no second box appeared.
std::vector<std::u16string> BoxTexts(MonitorTestbed& bed) {
    std::vector<std::u16string> texts;
    for (const auto& box : bed.Session().Boxes()) {
        texts.push_back(box.text);
    }
    return texts;
}

TEST(AddressChange, DialogIsTemplate129ShowingTheAddressInUse) {
    MonitorTestbed bed;
    ReadOnceAtOne(bed);
    ChangeAddress(bed, [](DialogDriver& d) {
        EXPECT_EQ(d.Dialog().GetWindowText(), u"更改地址");
        EXPECT_EQ(d.Text(kOldAddress), u"1");
        EXPECT_EQ(d.Text(kNewAddress), u"");
        EXPECT_TRUE(d.IsEnabled(kNewAddress));
        // The cast looks at the object's real class, and the next check compares pointers: the
        // engine must hold this very dialog, as it delivers the outcome to it.
        EXPECT_NE(dynamic_cast<CChgAddressDlg*>(&d.Dialog()), nullptr);
        EXPECT_EQ(ActiveAddressDialog, &d.Dialog());
        EXPECT_EQ(AddressDialogOpen, 1);
        d.Click(IDCANCEL);
    });
    EXPECT_STREQ(CChgAddressDlg::GetRuntimeClassName(), "CChgAddressDlg");
    ExpectEngineAtRest(bed);
}

TEST(AddressChange, EchoedWriteChangesTheAddressAndReadingGoesOnThere) {
    MonitorTestbed bed;
    ReadOnceAtOne(bed);
    // The read has already put requests on the line, so the test counts from here. Exactly one
    // more means the write was neither repeated nor mixed with polling.
    const std::size_t writesBefore = bed.Line().Writes().size();

    ChangeAddress(bed, Submit(u"2"));

    const auto writes = bed.Line().Writes();
    ASSERT_EQ(writes.size(), writesBefore + 1);
    EXPECT_EQ(writes.back().bytes, kWriteOneToTwo);
    // The success box quotes both frames in hex, the write and the transmitter's answer, so the
    // text also shows that the echo was received whole.
    EXPECT_EQ(BoxTexts(bed),
              std::vector<std::u16string>{u"地址修改成功！\n"
                                          u"发送地址修改命令: 01 06 66 00 00 02 16 83 \n"
                                          u" 变送器应答:01 06 66 00 00 02 16 83 \n"});
    EXPECT_EQ(bed.Text(kAddressField), u"2");
    EXPECT_EQ(bed.Dlg().CurrentAddress, 2);
    // The argument of Transmitter() still finds the same device after the change, although it now
    // answers at address 2.
    EXPECT_EQ(bed.Line().Transmitter(1).Address(), 2);
    ExpectEngineAtRest(bed);

    // The pressure differs from the first reading's, so 7.25 can only come from a fresh read at
    // the new address and not from a text left over.
    bed.Line().Transmitter(1).Config().inputRegisters = {7250, 2000, 3000, 7000};
    ASSERT_TRUE(bed.Session().Click(bed.Dlg(), kReadData));
    bed.Session().Advance(1100ms);
    // Function 4 to slave 2 for four registers from 0: the next read uses the changed address
    // without the operator typing it.
    EXPECT_EQ(bed.Line().Writes().back().bytes,
              (Bytes{0x02, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xFA}));
    EXPECT_EQ(bed.Text(kPressure), u"7.25");
    EXPECT_EQ(bed.Session().Boxes().size(), 1u);
}

TEST(AddressChange, SilentTransmitterIsReportedAfterFifteenSeconds) {
    MonitorTestbed bed;
    ReadOnceAtOne(bed);
    // The fault is set after the first read, which needs an answer to bring the window to its
    // starting point.
    bed.Line().Transmitter(1).Config().faults.silent = true;

    ChangeAddress(bed, Submit(u"2"));

    ASSERT_EQ(BoxTexts(bed), std::vector<std::u16string>{u"变送器没有响应,请稍候重试！"});
    // The clock is virtual, so the wait can be checked to the exact millisecond, counted from the
    // write on the line and not from the click.
    EXPECT_EQ(bed.Session().Boxes()[0].shownAt - bed.Line().Writes().back().at, 15000ms);
    EXPECT_EQ(bed.Text(kAddressField), u"1");
    EXPECT_EQ(bed.Dlg().CurrentAddress, 1);
    ExpectEngineAtRest(bed);
}

struct RejectedReply {
    const char* fault;
    std::function<void(vellicor::sim::Faults&)> set;
};

// An answer that arrives but cannot be accepted gives the failure box, not the one for a missing
// answer, and both the field and CurrentAddress stay at 1.
TEST(AddressChange, RejectedReplyLeavesTheAddress) {
    const RejectedReply cases[] = {
        {"bad CRC", [](vellicor::sim::Faults& f) { f.badCrc = true; }},
        {"exception reply", [](vellicor::sim::Faults& f) { f.exceptionCode = 2; }},
    };
    for (const RejectedReply& c : cases) {
        SCOPED_TRACE(c.fault);
        MonitorTestbed bed;
        ReadOnceAtOne(bed);
        c.set(bed.Line().Transmitter(1).Config().faults);

        ChangeAddress(bed, Submit(u"2"));

        EXPECT_EQ(BoxTexts(bed), std::vector<std::u16string>{u"地址修改失败,请稍候重试！"});
        EXPECT_EQ(bed.Text(kAddressField), u"1");
        EXPECT_EQ(bed.Dlg().CurrentAddress, 1);
        ExpectEngineAtRest(bed);
    }
}

// The late reply to a read sent before the write (function 4, or its exception, from the old
// address) is dropped and the wait goes on; the echo that follows changes the address.
TEST(AddressChange, TheStaleReadReplyIsDroppedAndTheWaitGoesOn) {
    // The first frame is a normal 13-byte read reply. In the second, 0x84 is function 4 with the
    // top bit set, which marks an exception, here with code 2.
    const struct {
        const char* name;
        Bytes stale;
    } cases[] = {
        {"a read reply",
         {0x01, 0x04, 0x08, 0x02, 0x00, 0x01, 0x00, 0x00, 0x64, 0x03, 0xE7, 0x8B, 0x5C}},
        {"an exception to the read", {0x01, 0x84, 0x02, 0xC2, 0xC1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorTestbed bed;
        ReadOnceAtOne(bed);
        // Two seconds leave room for the stale frame to arrive and be closed by its second of
        // silence before the real echo begins; without the delay the two would run together.
        bed.Line().Transmitter(1).Config().replyDelay = 2s;
        ChangeAddress(bed, [&](DialogDriver& d) {
            ASSERT_TRUE(d.Type(kNewAddress, u"2"));
            ASSERT_TRUE(d.Click(IDOK));
            // Pushed only after OK has sent the write, because bytes that came before a request
            // are not taken for its reply and would not test the dropping.
            bed.Line().Port(1).PushReceived(c.stale);
            EXPECT_TRUE(d.AdvanceUntilEnded(20s));
        });

        ASSERT_EQ(BoxTexts(bed).size(), 1u);
        // Only the first seven characters, the success sentence, are compared; the quoted frames
        // after it are checked by the plain echo test.
        EXPECT_EQ(BoxTexts(bed)[0].substr(0, 7), u"地址修改成功！");
        EXPECT_EQ(bed.Text(kAddressField), u"2");
        EXPECT_EQ(bed.Dlg().CurrentAddress, 2);
        ExpectEngineAtRest(bed);
    }
}

// Dropping the stale reply does not lengthen the wait: the write's answer is awaited at most
// 15 s from the write.
TEST(AddressChange, NoAnswerAfterAStaleReadReplyIsReportedFifteenSecondsAfterTheWrite) {
    // One stale reply arrives early in the wait, the other so late that it is still being gathered
    // when the 15 s are over.
    for (const auto staleAt : {3000ms, 14500ms}) {
        SCOPED_TRACE(staleAt.count());
        MonitorTestbed bed;
        ReadOnceAtOne(bed);
        bed.Line().Transmitter(1).Config().faults.silent = true;
        ChangeAddress(bed, [&](DialogDriver& d) {
            ASSERT_TRUE(d.Type(kNewAddress, u"2"));
            ASSERT_TRUE(d.Click(IDOK));
            d.Advance(staleAt);
            bed.Line().Port(1).PushReceived(
                {0x01, 0x04, 0x08, 0x02, 0x00, 0x01, 0x00, 0x00, 0x64, 0x03, 0xE7, 0x8B, 0x5C});
            EXPECT_TRUE(d.AdvanceUntilEnded(20s));
        });

        ASSERT_EQ(BoxTexts(bed), std::vector<std::u16string>{u"变送器没有响应,请稍候重试！"});
        // A stale reply still gathering at the 15 s mark is closed by its silence first.
        const auto waited = bed.Session().Boxes()[0].shownAt - bed.Line().Writes().back().at;
        // At 3000 ms the stale frame closes at 4000 ms and the limit stays at 15000 ms. At 14500
        // ms it closes at 14500 + 1000 = 15500 ms, past the limit, and the box appears then.
        EXPECT_EQ(waited, staleAt < 14s ? 15000ms : staleAt + 1000ms);
        EXPECT_EQ(bed.Text(kAddressField), u"1");
        ExpectEngineAtRest(bed);
    }
}

// Any other frame is judged: a reply from another address, also the transmitter's new one when
// it switches before it answers, fails the change at once.
TEST(AddressChange, AReplyFromAnotherAddressFailsTheChange) {
    // Address 5 has nothing to do with the change; 2 is the address being set, which must not be
    // mistaken for success.
    for (const std::uint8_t from : {std::uint8_t{5}, std::uint8_t{2}}) {
        SCOPED_TRACE(from);
        MonitorTestbed bed;
        ReadOnceAtOne(bed);
        bed.Line().Transmitter(1).Config().faults.replyAddress = from;

        ChangeAddress(bed, Submit(u"2"));

        ASSERT_EQ(BoxTexts(bed), std::vector<std::u16string>{u"地址修改失败,请稍候重试！"});
        // Under two seconds shows that the frame itself was judged: a dropped frame would have led
        // to the 15 s time-out and the other box.
        EXPECT_LT(bed.Session().Boxes()[0].shownAt - bed.Line().Writes().back().at, 2s);
        EXPECT_EQ(bed.Text(kAddressField), u"1");
        EXPECT_EQ(bed.Dlg().CurrentAddress, 1);
        ExpectEngineAtRest(bed);
    }
}

// One way for the operator to leave the dialog; `cancel` returns whether the driver could carry it
// out.
struct CancelWay {
    const char* name;
    std::function<bool(DialogDriver&)> cancel;
};

TEST(AddressChange, CancelWhileTheWriteIsOnTheLineKeepsTheAddress) {
    const CancelWay ways[] = {
        {"取消", [](DialogDriver& d) { return d.Click(IDCANCEL); }},
        {"Escape", [](DialogDriver& d) { return d.PressEscape(); }},
        {"close box", [](DialogDriver& d) { return d.CloseBox(); }},
    };
    for (const CancelWay& way : ways) {
        SCOPED_TRACE(way.name);
        MonitorTestbed bed;
        ReadOnceAtOne(bed);
        ChangeAddress(bed, [&](DialogDriver& d) {
            ASSERT_TRUE(d.Type(kNewAddress, u"2"));
            ASSERT_TRUE(d.Click(IDOK));
            // The cancel must fall between the write and its answer. Without this check the test
            // could pass on a dialog that had sent nothing.
            ASSERT_EQ(LineState, LINE_REQUEST_SENT);
            EXPECT_TRUE(way.cancel(d));
            EXPECT_TRUE(d.Ended());
        });
        EXPECT_EQ(bed.Line().Writes().back().bytes, kWriteOneToTwo);
        // The engine must be at rest straight after the cancel, not only once the outstanding
        // answer has come or timed out.
        ExpectEngineAtRest(bed);

        // The transmitter takes the new address all the same; the window does not follow.
        bed.Session().Advance(20s);
        // The 20 s cover both the echo and the 15 s limit, so neither a late answer nor a time-out
        // may bring up a box for the dialog that was cancelled.
        EXPECT_TRUE(bed.Session().Boxes().empty());
        EXPECT_EQ(bed.Text(kAddressField), u"1");
        EXPECT_EQ(bed.Dlg().CurrentAddress, 1);
    }
}

struct InputCase {
    const char* oldAddress;  // what the Address field holds; read first when "1"
    std::u16string newAddress;
    std::optional<std::u16string> box;  // none: nothing shown, the field stays locked
};

TEST(AddressChange, RefusedInputsKeepTheDialogOpen) {
    const std::u16string kOldWrong = u"旧地址不正确，请重新输入！（地址范围：1～247）";
    const std::u16string kNewWrong = u"新地址不正确，请重新输入！（地址范围：1～247）";
    const std::u16string kSame = u"新地址和旧地址一样，如需更改请重新输入！";
    // Valid addresses are 1 to 247, so 0 and 248 are the nearest values outside. " +1x" is read as
    // 1 and so counts as the same address, although the text differs.
    const InputCase cases[] = {
        {"1", u"", std::nullopt},
        {"1", u"0", kNewWrong},
        {"1", u"248", kNewWrong},
        {"1", u"abc", kNewWrong},
        {"1", u"-5", kNewWrong},
        {"1", u"4294967298", kNewWrong},  // saturates; the low 8 bits would be 2
        {"1", u"1", kSame},
        {"1", u" +1x", kSame},
        {"0", u"2", kOldWrong},  // nothing read yet: the address in use is 0
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(std::string("old ") + c.oldAddress + ", new " + Utf16ToUtf8(c.newAddress));
        MonitorTestbed bed;
        if (std::string(c.oldAddress) == "1") {
            ReadOnceAtOne(bed);
        } else {
            ASSERT_TRUE(bed.OpenPort());
            // The Address field needs some text for the dialog to open at all. As nothing has been
            // read, CurrentAddress is still 0, and that is what the dialog shows as the old
            // address.
            ASSERT_TRUE(bed.Session().Type(bed.Dlg(), kAddressField, u"1"));
        }
        const std::size_t writesBefore = bed.Line().Writes().size();

        ChangeAddress(bed, [&](DialogDriver& d) {
            EXPECT_EQ(d.Text(kOldAddress), Utf8ToUtf16(c.oldAddress));
            ASSERT_TRUE(d.Type(kNewAddress, c.newAddress));
            ASSERT_TRUE(d.Click(IDOK));
            // Longer than the 15 s wait, so a write that had been started in spite of the refusal
            // would have ended the dialog by now.
            d.Advance(20s);
            EXPECT_FALSE(d.Ended());
            // A refusal with a box leaves the field open for another try; the empty input shows no
            // box and leaves it disabled, so there only Cancel goes on.
            EXPECT_EQ(d.IsEnabled(kNewAddress), c.box.has_value());
            EXPECT_TRUE(d.Click(IDCANCEL));
        });

        EXPECT_EQ(BoxTexts(bed),
                  c.box ? std::vector<std::u16string>{*c.box} : std::vector<std::u16string>{});
        EXPECT_EQ(bed.Line().Writes().size(), writesBefore);
        EXPECT_EQ(bed.Text(kAddressField), u"1");
        ExpectEngineAtRest(bed);
    }
}

// Leading spaces and a plus sign are skipped and reading stops at the first character that is not
// a digit, so all three texts give 12, sent as 0x0C. The Address field then shows the number, not
// the text as typed.
TEST(AddressChange, NewAddressIsReadAsTheRuntimeReadsNumbers) {
    for (const std::u16string text : {u"12ab", u"  12", u"+12"}) {
        SCOPED_TRACE(Utf16ToUtf8(text));
        MonitorTestbed bed;
        ReadOnceAtOne(bed);

        ChangeAddress(bed, Submit(text));

        EXPECT_EQ(bed.Line().Writes().back().bytes,
                  (Bytes{0x01, 0x06, 0x66, 0x00, 0x00, 0x0C, 0x97, 0x47}));
        EXPECT_EQ(bed.Text(kAddressField), u"12");
        EXPECT_EQ(bed.Dlg().CurrentAddress, 12);
    }
}

TEST(AddressChange, EmptyAddressFieldOpensNoDialog) {
    MonitorTestbed bed;
    ReadOnceAtOne(bed);
    // CurrentAddress is still 1 from the read, so this shows that it is the field's text that
    // decides whether the dialog opens.
    ASSERT_TRUE(bed.Session().Type(bed.Dlg(), kAddressField, u""));

    // No script is registered: a dialog that opened would fail the test.
    ASSERT_TRUE(bed.Session().Click(bed.Dlg(), kChangeAddress));

    EXPECT_EQ(BoxTexts(bed),
              std::vector<std::u16string>{
                  u"地址为空，请确认连接传感器的串口后重新查找传感器地址后再修改地址！"});
    EXPECT_EQ(AddressDialogOpen, 0);
}

// A situation in which OK cannot put the write on the line; `before` sets it up after the read and
// before the dialog opens.
struct UnsentCase {
    const char* situation;
    std::function<void(MonitorTestbed&)> before;  // after one read at 1
    std::u16string box;
};

TEST(AddressChange, UnsentWriteEndsTheDialog) {
    const UnsentCase cases[] = {
        {"a search awaits its reply", [](MonitorTestbed& bed) { SendCommand(bed.Dlg(), kSearch); },
         u"串口繁忙,请稍候重试！"},
        // The button is disabled with the port closed; the command still reaches the window.
        {"no port open",
         [](MonitorTestbed& bed) { ASSERT_TRUE(bed.Session().Click(bed.Dlg(), kClose)); },
         u"地址修改失败,请稍候重试！"},
    };
    for (const UnsentCase& c : cases) {
        SCOPED_TRACE(c.situation);
        MonitorTestbed bed;
        ReadOnceAtOne(bed);
        c.before(bed);
        // What `before` set off, such as the search's own request, has to be on the line before
        // the writes are counted, or it would be taken for the dialog's.
        bed.Session().Settle();
        const std::size_t writesBefore = bed.Line().Writes().size();

        bed.Session().WhenDialogOpens(kChangeAddressDialog, [](DialogDriver& d) {
            ASSERT_TRUE(d.Type(kNewAddress, u"2"));
            ASSERT_TRUE(d.Click(IDOK));
            // No time passes after OK: with nothing sent there is no answer to wait for, so the
            // dialog must end within the click.
            EXPECT_TRUE(d.Ended());
        });
        SendCommand(bed.Dlg(), kChangeAddress);

        EXPECT_EQ(BoxTexts(bed), std::vector<std::u16string>{c.box});
        EXPECT_EQ(bed.Line().Writes().size(), writesBefore);
        EXPECT_EQ(bed.Text(kAddressField), u"1");
        EXPECT_EQ(bed.Dlg().CurrentAddress, 1);
        // This holds for the busy line too: the search that was waiting for its reply no longer
        // waits once the dialog has ended.
        ExpectEngineAtRest(bed);
    }
}

TEST(AddressChange, NothingIsPolledWhileTheDialogIsOpen) {
    MonitorTestbed bed;
    ReadOnceAtOne(bed);
    // The search's reply leaves the idle tick running when the dialog opens.
    SendCommand(bed.Dlg(), kSearch);
    bed.Session().Advance(1100ms);
    // The tick must be running beforehand; otherwise finding it stopped inside the dialog would
    // prove nothing.
    ASSERT_TRUE(bed.Session().IsTimerRunning(bed.Dlg(), 1224));
    const std::size_t writesBefore = bed.Line().Writes().size();

    ChangeAddress(bed, [&](DialogDriver& d) {
        // Ten seconds without a write show that polling is held back for as long as the dialog
        // stays open, not just at the moment it opens.
        d.Advance(10s);
        EXPECT_FALSE(bed.Session().IsTimerRunning(bed.Dlg(), 1224));
        EXPECT_EQ(bed.Line().Writes().size(), writesBefore);
        d.Click(IDCANCEL);
    });
    // Closing the dialog must not start the tick again.
    ExpectEngineAtRest(bed);
}

}  // namespace
