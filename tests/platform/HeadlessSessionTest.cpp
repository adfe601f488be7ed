// The headless backend's own promises: the virtual clock, recorded boxes, dialog scripts and
// the wait for busy workers.

#include <gtest/gtest.h>

#include <atomic>

#include "platform/MessageBox.h"
#include "platform/TimeFunctions.h"
#include "platform/headless/Session.h"
#include "tests/platform/TestDialog.h"
#include "tests/platform/Worker.h"

using namespace std::chrono_literals;
using platform::headless::DialogDriver;
using platform::headless::ScriptFailure;
using platform::headless::Session;
using platform::headless::VirtualTime;

namespace {

// Members are destroyed in reverse order, so the dialog goes first, while the session it was
// created in still exists.
class HeadlessTest : public ::testing::Test {
  protected:
    void SetUp() override { s.Create(dlg); }
    Session s;
    testdlg::CTestDlg dlg;
};

TEST_F(HeadlessTest, TimersFireInTimeOrderAndSettingARunningTimerRestartsIt) {
    dlg.SetTimer(1225, 1000);
    dlg.SetTimer(1226, 15000);
    dlg.SetTimer(1224, 3000);
    s.Advance(900ms);
    dlg.SetTimer(1225, 1000);  // restarted: now due at 1900 ms
    s.Advance(1100ms);         // t = 2000
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"timer 1225"}));
    // 1225 fired at 1900 ms and would be due again at 2900, so killing it at 2000 leaves a single
    // entry from it.
    dlg.KillTimer(1225);
    s.Advance(13000ms);  // t = 15000: 1224 at 3000, 6000, ... 15000; 1226 at 15000 after it
    // Seven entries: one from 1225, five from 1224 (3000, 6000, 9000, 12000 and 15000 ms) and one
    // from 1226. The assertion is fatal because the lines below index up to 6.
    ASSERT_EQ(dlg.events.size(), 7u);
    EXPECT_EQ(dlg.events[1], "timer 1224");
    // Both due at 15000 ms: 1226 was set at 0 ms, 1224 last re-armed at 12000 ms.
    EXPECT_EQ(dlg.events[5], "timer 1226");
    EXPECT_EQ(dlg.events[6], "timer 1224");
    EXPECT_EQ(s.Now(), 15000ms);
}

TEST_F(HeadlessTest, AHandlerThatStopsItsTimerRunsOnceAndKilledTimersNeverFire) {
    // The handler kills the very timer that is being delivered. Left running, 1225 would fire ten
    // times in the 10 s below.
    dlg.onTimer = [&](UINT_PTR id) { dlg.KillTimer(id); };
    dlg.SetTimer(1225, 1000);
    dlg.SetTimer(1227, 6000);
    EXPECT_TRUE(dlg.KillTimer(1227));
    // The first call removed the timer, so a second kill of the same id finds nothing and reports
    // FALSE.
    EXPECT_FALSE(dlg.KillTimer(1227));
    s.Advance(10s);
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"timer 1225"}));
    EXPECT_FALSE(s.IsTimerRunning(dlg, 1225));
}

TEST_F(HeadlessTest, ScheduledCallbacksInterleaveWithTimersAtTheirVirtualTime) {
    dlg.SetTimer(1, 1000);
    std::vector<VirtualTime> seen;
    // Registered before the 1000 ms callback on purpose: the order of events must come from the
    // due times, not from the order of the calls.
    s.ScheduleAt(1500ms, [&] { dlg.events.push_back("line"), seen.push_back(s.Now()); });
    s.ScheduleAt(1000ms, [&] { dlg.events.push_back("late"), seen.push_back(s.Now()); });
    s.Advance(2s);
    // At 1000 ms the timer, set first, precedes the callback due at the same moment; "line"
    // follows at 1500 and the timer's second round at 2000, the end of the step being included.
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"timer 1", "late", "line", "timer 1"}));
    EXPECT_EQ(seen, (std::vector<VirtualTime>{1000ms, 1500ms}));
}

TEST_F(HeadlessTest, TimeStampsFollowTheVirtualClock) {
    EXPECT_EQ(platform::Time64Now(), platform::headless::kStartEpochSeconds);
    s.Advance(61500ms);
    Time64 stored = 0;
    // Time64 counts whole seconds, so 61500 ms adds 61 and the half second is dropped. The value
    // is both returned and stored through the pointer.
    EXPECT_EQ(platform::Time64Now(&stored), platform::headless::kStartEpochSeconds + 61);
    EXPECT_EQ(stored, platform::headless::kStartEpochSeconds + 61);
}

TEST_F(HeadlessTest, BoxesAreRecordedAndABoxScriptKeepsTheLoopRunning) {
    dlg.SetTimer(1226, 15000);
    s.AnswerNextBoxAfter(20s);  // the operator takes 20 s to press OK
    dlg.onButton = [&] { dlg.MessageBox(u"地址修改成功！\n"); };
    // The click returns only once the box its handler raises is answered, so the clock stands at
    // 20 s when the second box is raised.
    s.Click(dlg, testdlg::kButton);
    ShowMessageBox(nullptr, u"second", u"Application Error", MB_ICONERROR);

    ASSERT_EQ(s.Boxes().size(), 2u);
    EXPECT_EQ(s.Boxes()[0].caption, u"Vellicor") << "default caption: the application's name";
    EXPECT_EQ(s.Boxes()[0].owner, &dlg);
    EXPECT_EQ(s.Boxes()[1].shownAt, 20s);
    EXPECT_EQ(s.Boxes()[1].type, MB_ICONERROR);
    // The timer due at 15 s was delivered while the first box was still open, which shows that the
    // box's wait goes on serving the window's timers.
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"button", "timer 1226"}));
}

TEST_F(HeadlessTest, ABoxRaisedOnAWorkerIsShownByTheWindowThreadWhileTheWorkerWaits) {
    // Written on the worker and read here, hence atomic. It starts at 0, which differs from IDOK,
    // so a call that never returned an answer would be noticed.
    std::atomic<int> answer{0};
    {
        Worker worker([&] {
            answer = ShowMessageBox(nullptr, u"WARNING:  ReadFile()", u"Application Error",
                                    MB_ICONERROR);
        });
        // This thread owns the windows, so the box can be shown and answered only while it serves
        // the worker's request here.
        s.Settle();
    }
    EXPECT_EQ(answer.load(), IDOK);
    ASSERT_EQ(s.Boxes().size(), 1u);
    EXPECT_TRUE(s.Boxes()[0].raisedOnWorker);
}

TEST_F(HeadlessTest, TheClockWaitsForBusyWorkersSoEachByteIsHandledAtItsTime) {
    // A fake line: the worker, woken with work, schedules three reply bytes from its thread.
    Worker line([&] {
        for (int i = 0; i < 3; ++i) {
            // The callback runs after the loop has moved on, so it keeps its own copy of i; the
            // other names are captured by reference and outlive it.
            s.ScheduleAt(VirtualTime(1000 + i),
                         [&, i] { dlg.SendMessage(testdlg::WM_PING, i, 0); });
        }
    });
    // The bytes are due at 1000, 1001 and 1002 ms, so the third stays pending. Had the clock moved
    // before the worker scheduled them, the first two would have missed their times.
    s.Advance(1001ms);
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"ping 0", "ping 1"}));
}

TEST_F(HeadlessTest, DialogScriptsActAtChosenTimesAndAdvanceStopsWhenTheDialogEnds) {
    testdlg::CTestDlg child(&dlg);
    dlg.SetTimer(1225, 1000);
    dlg.onTimer = [&](UINT_PTR) {
        // The entries are "button", then "timer 1225" at 1000 and at 2000 ms. An entry is added
        // before its handler runs, so the count reaches 3 within the second timer message.
        if (child.InModalLoop() && dlg.events.size() == 3) {
            child.EndDialog(IDOK);  // the engine's outcome closes the dialog
        }
    };
    VirtualTime endedAt{0};
    // The script must be in place before the click below, because DoModal does not return until
    // the dialog has ended.
    s.WhenDialogOpens(testdlg::kTemplateId, [&](DialogDriver& d) {
        EXPECT_FALSE(s.Click(dlg, testdlg::kButton)) << "the main window is behind the modal";
        EXPECT_TRUE(d.Type(testdlg::kEdit, u"2"));
        // Asks for 10 s but comes back at 2000 ms, when the timer handler ends the dialog.
        d.Advance(10s);
        endedAt = d.Now();
        EXPECT_TRUE(d.Ended());
        EXPECT_THROW(d.Click(IDOK), ScriptFailure);
    });
    dlg.onButton = [&] { child.DoModal(); };
    s.Click(dlg, testdlg::kButton);
    EXPECT_EQ(endedAt, 2000ms) << "timer at 1000 and 2000 ms; the second ends the dialog";
}

TEST_F(HeadlessTest, ADialogLeftOpenOrUnscriptedFailsTheTestInsteadOfHanging) {
    dlg.onButton = [&] {
        // A local dialog gives each click a fresh one, and the exception leaving DoModal destroys
        // it on the way out to the test.
        testdlg::CTestDlg child(&dlg);
        child.DoModal();
    };
    EXPECT_THROW(s.Click(dlg, testdlg::kButton), ScriptFailure) << "no script";
    s.WhenDialogOpens(testdlg::kTemplateId, [](DialogDriver& d) { d.Type(testdlg::kEdit, u"1"); });
    EXPECT_THROW(s.Click(dlg, testdlg::kButton), ScriptFailure) << "script ended, dialog open";
}

TEST_F(HeadlessTest, AWorkerThatNeverGoesIdleFailsTheStepInsteadOfHanging) {
    s.SetWorkerWaitLimit(50ms);
    // A begin without its end stands for a worker that stays busy, with no real thread needed.
    platform::NoteWorkBegins();
    EXPECT_THROW(s.Advance(1s), ScriptFailure);
    // Balances the begin above. The check before it is a non-fatal EXPECT, so this line is reached
    // even when that check fails.
    platform::NoteWorkEnds();
}

TEST_F(HeadlessTest, CloseBoxAndSystemMenuReachTheWindow) {
    CMenu* menu = dlg.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, 0x0010, u"关于 Tessaly(&A)...");
    EXPECT_EQ(s.SystemMenu(dlg).back().text, u"关于 Tessaly(&A)...");
    EXPECT_FALSE(s.ChooseSystemMenuItem(dlg, 0x0020)) << "not in the menu";
    EXPECT_TRUE(s.CloseBox(dlg));
    EXPECT_TRUE(dlg.EndRequested());
    EXPECT_EQ(dlg.Result(), IDCANCEL);
}

TEST_F(HeadlessTest, TheParentChoosesTheTextColourOfItsStatics) {
    EXPECT_EQ(s.TextColor(dlg, testdlg::kValue), RGB(3, 82, 157));
    // An empty optional, not a colour value of 0, which would mean black.
    EXPECT_EQ(s.TextColor(dlg, testdlg::kHiddenLabel), std::nullopt);
}

TEST_F(HeadlessTest, ComboSelectionOutsideTheListClearsIt) {
    dlg.combo.AddString(u"COM1");
    EXPECT_EQ(dlg.combo.SetCurSel(0), 0);
    // With one item the only valid index is 0. The failed call also drops the earlier selection,
    // so the next two checks find no index and no text.
    EXPECT_EQ(dlg.combo.SetCurSel(1), CB_ERR);
    EXPECT_EQ(dlg.combo.GetCurSel(), CB_ERR);
    EXPECT_EQ(dlg.combo.GetWindowText(), u"");
    EXPECT_FALSE(s.SelectComboItem(dlg, testdlg::kCombo, 1));
    dlg.combo.ResetContent();
    EXPECT_EQ(dlg.combo.GetCount(), 0);
}

}  // namespace

namespace {

// Two threads that send to each other's windows: each serves the other while it waits.
TEST(CrossThread, ASenderServesMessagesSentToItsOwnThreadWhileItWaits) {
    Session s;
    testdlg::CTestDlg uiWindow;
    s.Create(uiWindow);
    std::atomic<LRESULT> workerResult{0};
    std::atomic<int> served{0};
    std::unique_ptr<testdlg::CTestDlg> workerWindow;
    std::atomic<bool> workerWindowReady{false};
    uiWindow.onPing = [&](WPARAM, LPARAM) -> LRESULT {
        // On the UI thread, inside the worker's send: send back to the worker's window.
        return workerWindow->SendMessage(testdlg::WM_NESTED) + 10;
    };
    std::thread worker([&] {
        workerWindow = std::make_unique<testdlg::CTestDlg>();  // belongs to this thread
        workerWindow->windowThread = std::this_thread::get_id();
        // Set last: once the other thread sees true, the window pointer and its thread id are sure
        // to be visible to it too.
        workerWindowReady = true;
        workerResult = uiWindow.SendMessage(testdlg::WM_PING, 1, 0);
        served = static_cast<int>(workerWindow->events.size());
    });
    while (!workerWindowReady) {
        std::this_thread::yield();
    }
    // Ensures the worker's send is queued before Settle, so that there is a call for it to serve.
    ASSERT_TRUE(WaitForQueuedCall());
    s.Settle();
    worker.join();
    // The nested message returned 0 and the ping handler added 10.
    EXPECT_EQ(workerResult.load(), 10);
    EXPECT_EQ(served.load(), 1) << "the worker's window took WM_NESTED on the worker's thread";
    workerWindow.reset();
}

// A worker hands over a run of values as one message each, in order, on the window's thread,
// waiting once: the window's handler can hold the rest back, and a window destroyed meanwhile
// drops them.
TEST(CrossThread, ASequenceArrivesAsOneMessagePerValueUntilTheWindowHoldsItBack) {
    Session s;
    testdlg::CTestDlg window;
    s.Create(window);
    std::atomic<bool> holdBack{false};
    window.onPing = [&](WPARAM value, LPARAM) -> LRESULT {
        EXPECT_TRUE(window.pingOnWindowThread.load());
        if (value == 13) {
            holdBack = true;  // as a handler that closes the port
        }
        return 0;
    };
    const BYTE values[] = {11, 12, 13, 14, 15};
    // Asked between values: 13 raises the flag, so 14 is not sent, and the count of 3 includes the
    // value that raised it.
    const std::function<bool()> mayContinue = [&] { return !holdBack.load(); };
    // 99 cannot be a real result, since a run here has at most five values.
    std::atomic<std::size_t> taken{99};
    {
        Worker worker([&] {
            taken = window.SendMessageSequence(testdlg::WM_PING, values, 5, 0, mayContinue);
        });
        ASSERT_TRUE(WaitForQueuedCall());
        EXPECT_EQ(platform::QueuedCrossThreadCalls(), 1) << "one call for the whole run";
        s.Settle();
    }
    EXPECT_EQ(taken.load(), 3u);
    EXPECT_EQ(window.events, (std::vector<std::string>{"ping 11", "ping 12", "ping 13"}));

    // The rest, once let go; then a window that is gone takes all and shows nothing.
    holdBack = false;
    {
        Worker worker([&] {
            // Resumes at the count taken before: values + 3 points at 14, and two values remain.
            taken = window.SendMessageSequence(testdlg::WM_PING, values + 3, 2, 0, mayContinue);
        });
        ASSERT_TRUE(WaitForQueuedCall());
        s.Settle();
    }
    EXPECT_EQ(taken.load(), 2u);
    EXPECT_EQ(window.events.size(), 5u);
    window.DestroyWindow();
    // The full count tells the sender that nothing is left to resend, though the event list stays
    // at five.
    EXPECT_EQ(window.SendMessageSequence(testdlg::WM_PING, values, 5, 0, mayContinue), 5u);
    EXPECT_EQ(window.events.size(), 5u);
}

}  // namespace
