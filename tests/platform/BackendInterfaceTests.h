/*
 * Runs one set of checks on windows, messages and modal loops against each harness type that a
 * source file instantiates it with; the header alone runs nothing. A test has the harness create a
 * CTestDlg, acts on it as an operator or from a Worker thread, and then reads what the dialog
 * recorded in its events, pings and flags. What should happen inside a box or modal dialog is
 * queued before the click that opens it, since that click returns only after the box or dialog has
 * closed. A new test needs its name in the registration list at the end as well as its body.
 */
#pragma once
// Tests every backend must pass: the same behaviour of windows, messages and modal loops,
// driven through a harness per backend (headless session or Qt widgets).
//
// A harness provides: Create(dlg), Click(dlg, id), Type(dlg, id, text), Select(dlg, id, index),
// PressEnter(dlg), PressEscape(dlg), ServeUntil(pred) (runs the window thread's loop until pred
// holds), InNextModalDialog(templateId, act) (act runs inside that dialog's loop and must end
// it) and InNextBox(act) (act runs while the next box is open; the box is then closed).

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "tests/platform/TestDialog.h"
#include "tests/platform/Worker.h"

// Every test gets a new harness, which must be default-constructible. The tests reach it through
// `this->` because the base class depends on the template parameter.
template <typename Harness>
class BackendInterfaceTest : public ::testing::Test {
  protected:
    // Outlives the dialogs, which are locals of the test bodies.
    Harness harness;
};

TYPED_TEST_SUITE_P(BackendInterfaceTest);

TYPED_TEST_P(BackendInterfaceTest, ControlsStartAsTheTemplateSaysAndKeepTheirTexts) {
    testdlg::CTestDlg dlg;
    this->harness.Create(dlg);
    ASSERT_TRUE(dlg.IsCreated());

    EXPECT_EQ(dlg.GetDlgItemText(testdlg::kValue), u"0.00");
    EXPECT_FALSE(dlg.GetDlgItem(testdlg::kDisabledButton)->IsWindowEnabled());
    EXPECT_FALSE(dlg.GetDlgItem(testdlg::kHiddenLabel)->IsWindowVisible());
    EXPECT_TRUE(dlg.GetDlgItem(testdlg::kButton)->IsWindowVisible());
    // Compares addresses: the lookup must give the dialog's own member, not a wrapper made for the
    // call.
    EXPECT_EQ(dlg.GetDlgItem(testdlg::kEdit), &dlg.edit) << "the bound member is the control";
    EXPECT_EQ(dlg.GetDlgItem(12345), nullptr);

    // The history text comes back unit for unit, CR LF and all.
    const std::u16string history = u"/*---\r\n 2024/05/01 08:00:00 没有\r\n\r\n";
    dlg.SetDlgItemText(testdlg::kHistory, history);
    EXPECT_EQ(dlg.GetDlgItemText(testdlg::kHistory), history);

    CWnd* button = dlg.GetDlgItem(testdlg::kButton);
    // EnableWindow tells whether the window was disabled before the call, ShowWindow whether it
    // was visible. So disabling an enabled button gives false, and enabling it again gives true.
    EXPECT_FALSE(button->EnableWindow(FALSE)) << "was enabled";
    EXPECT_TRUE(button->EnableWindow(TRUE)) << "was disabled";
    EXPECT_TRUE(button->ShowWindow(SW_HIDE)) << "was visible";
    EXPECT_FALSE(button->IsWindowVisible());
    EXPECT_FALSE(this->harness.Click(dlg, testdlg::kButton)) << "a hidden button takes no click";
    EXPECT_TRUE(dlg.events.empty());
}

TYPED_TEST_P(BackendInterfaceTest, OperatorActionsReachTheMessageMap) {
    testdlg::CTestDlg dlg;
    this->harness.Create(dlg);
    dlg.combo.AddString(u"COM2");
    dlg.combo.AddString(u"COM10");
    // Sorting ignores case and goes by text, not by number: the list becomes com1, COM10, COM2. By
    // plain character codes "com1" would come last. Index 2, selected below, is therefore COM2.
    EXPECT_EQ(dlg.combo.AddString(u"com1"), 0) << "the list is sorted";
    EXPECT_EQ(dlg.combo.GetLBText(1), u"COM10");

    EXPECT_TRUE(this->harness.Click(dlg, testdlg::kButton));
    EXPECT_FALSE(this->harness.Click(dlg, testdlg::kDisabledButton));
    EXPECT_TRUE(this->harness.Type(dlg, testdlg::kEdit, u"12"));
    EXPECT_TRUE(this->harness.Select(dlg, testdlg::kCombo, 2));

    EXPECT_EQ(dlg.edit.GetWindowText(), u"12");
    EXPECT_EQ(dlg.selectionSeen, 2);
    EXPECT_EQ(dlg.combo.GetWindowText(), u"COM2");
    // The refused click on the disabled button and the typing leave no entry.
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"button", "selchange"}));
}

TYPED_TEST_P(BackendInterfaceTest, SameThreadSendRunsNestedBeforeTheSenderGoesOn) {
    testdlg::CTestDlg dlg;
    this->harness.Create(dlg);
    // "button" is recorded before this handler runs, so it leads the expected order.
    dlg.onButton = [&] {
        dlg.events.push_back("before");
        dlg.SendMessage(testdlg::WM_NESTED);
        dlg.events.push_back("after");
    };
    this->harness.Click(dlg, testdlg::kButton);
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"button", "before", "nested", "after"}));
}

TYPED_TEST_P(BackendInterfaceTest, CrossThreadSendWaitsUntilTheWindowThreadRanTheHandler) {
    testdlg::CTestDlg dlg;
    this->harness.Create(dlg);
    // Zero means "no answer yet"; the handler answers 41 + 1 = 42, so any other value ends the
    // wait.
    std::atomic<LRESULT> result{0};
    std::atomic<bool> handledBeforeReturn{false};
    {
        Worker worker([&] {
            result = dlg.SendMessage(testdlg::WM_PING, 41, 3);
            handledBeforeReturn = dlg.pings.load() == 1;
        });
        // The message is handled on this thread. Without a running loop here the worker would stay
        // blocked in SendMessage. The enclosing block then ends the worker before the flags are
        // read, as handledBeforeReturn is stored after `result` and may still be on its way.
        ASSERT_TRUE(this->harness.ServeUntil([&] { return result.load() != 0; }));
    }
    EXPECT_EQ(result.load(), 42);
    EXPECT_TRUE(handledBeforeReturn.load());
    EXPECT_TRUE(dlg.pingOnWindowThread.load());
}

TYPED_TEST_P(BackendInterfaceTest, CrossThreadSendIsServedWhileAMessageBoxIsOpen) {
    testdlg::CTestDlg dlg;
    this->harness.Create(dlg);
    bool boxOpen = false;
    bool pingedWhileBoxOpen = false;
    // Notes whether the box was up at the moment the ping was handled, which a check after the
    // click could no longer tell.
    dlg.onPing = [&](WPARAM, LPARAM) -> LRESULT {
        pingedWhileBoxOpen = boxOpen;
        return 1;
    };
    dlg.onButton = [&] {
        boxOpen = true;
        dlg.MessageBox(u"请稍候", u"Application Error", MB_ICONERROR);
        boxOpen = false;
    };
    // Declared outside the callback so that the worker is not destroyed while the box is still
    // open.
    std::unique_ptr<Worker> worker;
    this->harness.InNextBox([&] {
        worker = std::make_unique<Worker>([&] { dlg.SendMessage(testdlg::WM_PING, 1, 0); });
        EXPECT_TRUE(this->harness.ServeUntil([&] { return dlg.pings.load() == 1; }));
    });
    this->harness.Click(dlg, testdlg::kButton);
    worker.reset();
    EXPECT_TRUE(pingedWhileBoxOpen);
    EXPECT_FALSE(boxOpen);
}

// The ping goes to the owner while the child's loop is running, so that loop has to serve other
// windows' messages too.
TYPED_TEST_P(BackendInterfaceTest, ModalDialogServesCrossThreadSendsAndEndsAfterTheHandler) {
    testdlg::CTestDlg main;
    this->harness.Create(main);
    testdlg::CTestDlg child(&main);
    bool handlerFinished = false;
    child.onButton = [&] {
        child.EndDialog(7);
        handlerFinished = true;  // EndDialog only marks the end
    };
    INT_PTR result = 0;
    // Returns only after the child has ended, with the 7 given to EndDialog.
    main.onButton = [&] { result = child.DoModal(); };
    std::unique_ptr<Worker> worker;
    this->harness.InNextModalDialog(testdlg::kTemplateId, [&](CDialog& open) {
        EXPECT_EQ(&open, &child);
        worker = std::make_unique<Worker>([&] { main.SendMessage(testdlg::WM_PING, 1, 0); });
        EXPECT_TRUE(this->harness.ServeUntil([&] { return main.pings.load() == 1; }));
        this->harness.Click(child, testdlg::kButton);
    });
    this->harness.Click(main, testdlg::kButton);
    worker.reset();
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(handlerFinished);
    EXPECT_FALSE(child.IsCreated()) << "the modal run destroys its window";
    EXPECT_EQ(main.pings.load(), 1);
}

TYPED_TEST_P(BackendInterfaceTest, EscapeCancelsAndEnterPressesTheDefaultButton) {
    testdlg::CTestDlg main;
    this->harness.Create(main);
    std::vector<INT_PTR> results;
    // Runs once per click with a new child each time, so the second result can't be left over from
    // the first.
    main.onButton = [&] {
        testdlg::CTestDlg child(&main);
        results.push_back(child.DoModal());
    };
    this->harness.InNextModalDialog(testdlg::kTemplateId,
                                    [&](CDialog& open) { this->harness.PressEscape(open); });
    this->harness.Click(main, testdlg::kButton);
    this->harness.InNextModalDialog(testdlg::kTemplateId,
                                    [&](CDialog& open) { this->harness.PressEnter(open); });
    this->harness.Click(main, testdlg::kButton);
    EXPECT_EQ(results, (std::vector<INT_PTR>{IDCANCEL, IDOK}));
}

TYPED_TEST_P(BackendInterfaceTest, DestroyingTheWindowReleasesABlockedSenderWithZero) {
    auto dlg = std::make_unique<testdlg::CTestDlg>();
    this->harness.Create(*dlg);
    // Starts at -1 so that the expected 0 can't be mistaken for a result never written.
    std::atomic<LRESULT> result{-1};
    Worker worker([&] { result = dlg->SendMessage(testdlg::WM_PING, 5, 0); });
    // The send must be waiting before the window goes, or the test would not cover a blocked
    // sender. This thread runs no loop in between, so the handler never runs and pings stays 0.
    ASSERT_TRUE(WaitForQueuedCall());
    dlg->DestroyWindow();
    worker.Join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(dlg->pings.load(), 0);
    // Differs from a window that was never created, which still runs its handler for messages from
    // the same thread.
    EXPECT_EQ(dlg->SendMessage(testdlg::WM_PING, 5, 0), 0) << "a destroyed window answers 0";
}

// GoogleTest reports an error for a test defined above but not listed here.
REGISTER_TYPED_TEST_SUITE_P(BackendInterfaceTest, ControlsStartAsTheTemplateSaysAndKeepTheirTexts,
                            OperatorActionsReachTheMessageMap,
                            SameThreadSendRunsNestedBeforeTheSenderGoesOn,
                            CrossThreadSendWaitsUntilTheWindowThreadRanTheHandler,
                            CrossThreadSendIsServedWhileAMessageBoxIsOpen,
                            ModalDialogServesCrossThreadSendsAndEndsAfterTheHandler,
                            EscapeCancelsAndEnterPressesTheDefaultButton,
                            DestroyingTheWindowReleasesABlockedSenderWithZero);
