// The Win32 backend's real windows under Wine: the main window built from its template, the
// program's system menu and About box, timers, boxes and the text colours, as an operator sees
// them on the screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/AboutDlg.h"
#include "app/ProgramContext.h"
#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "platform/Backend.h"
#include "platform/CrossThread.h"
#include "platform/MessageBox.h"
#include "platform/Resources.h"
#include "platform/TextFunctions.h"
#include "platform/win32/NonClientText.h"
#include "protocol/LineState.h"
#include "protocol/ModbusMaster.h"
#include "resources/ResourceIds.h"
#include "tests/platform/TestDialog.h"
#include "tests/platform/Win32Harness.h"
#include "tests/platform/Worker.h"

namespace {

using namespace platform::win32;

std::u16string ClassFor(platform::ControlKind kind) {
    switch (kind) {
        case platform::ControlKind::GroupBox:
        case platform::ControlKind::PushButton:
            return u"Button";
        case platform::ControlKind::Edit:
            return u"Edit";
        case platform::ControlKind::ComboBox:
            return u"ComboBox";
        default:
            return u"Static";
    }
}

// A bitmap picture fills the rectangle its template gives it, as on Linux, and stays inside the
// window's client area with the template's margin.
void ExpectPictureInItsPlace(NativeWindow dialog, NativeWindow picture,
                             const platform::ControlTemplate& c) {
    const Bounds expected =
        DialogUnitsToPixels(dialog, Bounds{c.rect.x, c.rect.y, c.rect.cx, c.rect.cy});
    const Bounds shown = BoundsInParent(picture);
    EXPECT_EQ(shown.left, expected.left);
    EXPECT_EQ(shown.top, expected.top);
    EXPECT_EQ(shown.width, expected.width);
    EXPECT_EQ(shown.height, expected.height);
    EXPECT_LT(shown.left + shown.width, ClientBounds(dialog).width - 4) << "touches the edge";
}

class MainWindowOnWin32 : public ::testing::Test {
  protected:
    void SetUp() override {
        LineState = LINE_IDLE;
        app.master = &master;
        app.m_pMainWnd = &dlg;
        master.ownerWindow = &dlg;
    }
    void TearDown() override {
        dlg.DestroyWindow();
        app.m_pMainWnd = nullptr;
        master.ownerWindow = nullptr;
    }

    Win32Harness harness;
    CVellicorApp app;
    vellicor::ProgramContext context{{.protocol = &app}};
    CModbusMaster master;
    CVellicorDlg dlg;
};

TEST_F(MainWindowOnWin32, EveryControlOfTheTemplateIsARealWindowInItsStartState) {
    ASSERT_TRUE(dlg.Create());
    NativeWindow window = WindowOf(dlg);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(NativeText(window), u"密度监测软件V1.50");
    EXPECT_TRUE(IsNativeVisible(window));
    EXPECT_TRUE(FontHasGlyphs(window, u"密度监测软件")) << "the Chinese texts would be boxes";

    const platform::DialogTemplate* tmpl =
        platform::FindDialogTemplate(resources::IDD_VELLICOR_DIALOG);
    ASSERT_NE(tmpl, nullptr);
    const std::vector<NativeWindow> controls = DialogControls(window);
    ASSERT_EQ(controls.size(), tmpl->controls.size());
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const platform::ControlTemplate& c = tmpl->controls[i];
        SCOPED_TRACE(testing::Message() << "control " << i << " id " << c.id);
        EXPECT_EQ(NativeClassName(controls[i]), ClassFor(c.kind));
        if (c.kind == platform::ControlKind::Picture) {
            EXPECT_TRUE(ShowsPicture(controls[i]));
            if ((c.style & SS_TYPEMASK) == SS_BITMAP) {
                ExpectPictureInItsPlace(window, controls[i], c);
            }
        } else if (c.kind != platform::ControlKind::ComboBox) {
            // The dialog's start-up may have changed a text; the window shows the current one.
            const CWnd* control = c.id != IDC_STATIC ? dlg.GetDlgItem(c.id) : nullptr;
            EXPECT_EQ(NativeText(controls[i]),
                      control != nullptr ? control->GetWindowText() : std::u16string(c.text));
        }
        if (c.id != IDC_STATIC) {
            EXPECT_EQ(WindowOf(dlg, c.id), controls[i]);
            EXPECT_EQ(IsNativeVisible(controls[i]), dlg.GetDlgItem(c.id)->IsWindowVisible() != 0);
            EXPECT_EQ(IsNativeEnabled(controls[i]), dlg.GetDlgItem(c.id)->IsWindowEnabled() != 0);
        }
    }
    for (int id : {1039, 1040, 1041, 1042}) {
        EXPECT_FALSE(IsNativeVisible(WindowOf(dlg, id))) << id;
    }
    for (int id : {1002, 1003, 1004, 1006}) {
        EXPECT_FALSE(IsNativeEnabled(WindowOf(dlg, id))) << id;
    }
    EXPECT_TRUE(IsNativeEnabled(WindowOf(dlg, 1005)));
    EXPECT_EQ(NativeText(WindowOf(dlg, 1018)), u"0.00");
}

TEST_F(MainWindowOnWin32, TheValuesAreBlueAndTheLabelsBlack) {
    ASSERT_TRUE(dlg.Create());
    NativeWindow window = WindowOf(dlg);
    for (int id : {1018, 1019, 1020, 1021}) {
        EXPECT_EQ(StaticColourOf(window, WindowOf(dlg, id)), RGB(3, 82, 157)) << id;
    }
    EXPECT_EQ(StaticColourOf(window, WindowOf(dlg, 1037)), RGB(0, 0, 0));
}

TEST_F(MainWindowOnWin32, TheSystemMenusAboutItemOpensTheModalAboutBox) {
    ASSERT_TRUE(dlg.Create());
    NativeWindow window = WindowOf(dlg);
    const std::vector<std::u16string> items = SystemMenuTexts(window);
    const std::u16string about = LoadStringResource(resources::IDS_ABOUTBOX);
    ASSERT_FALSE(about.empty());
    EXPECT_NE(std::find(items.begin(), items.end(), about), items.end());

    bool ran = false;
    bool ownerDisabled = false;
    std::atomic<bool> served{false};
    harness.InNextModalDialog(resources::IDD_ABOUTBOX, [&](CDialog& open) {
        ran = true;
        NativeWindow box = WindowOf(open);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(NativeText(box), u"About Orvane");
        EXPECT_TRUE(IsNativeVisible(box));
        // Centred on the main window, not at the desktop's corner.
        const Bounds main = ScreenBounds(window);
        const Bounds about = ScreenBounds(box);
        EXPECT_NEAR(about.left + about.width / 2, main.left + main.width / 2, 1);
        EXPECT_NEAR(about.top + about.height / 2, main.top + main.height / 2, 1);
        const platform::DialogTemplate* tmpl =
            platform::FindDialogTemplate(resources::IDD_ABOUTBOX);
        const std::vector<NativeWindow> controls = DialogControls(box);
        EXPECT_EQ(controls.size(), tmpl->controls.size());
        for (std::size_t i = 0; i < std::min(controls.size(), tmpl->controls.size()); ++i) {
            if (tmpl->controls[i].kind == platform::ControlKind::Picture &&
                (tmpl->controls[i].style & SS_TYPEMASK) == SS_BITMAP) {
                ExpectPictureInItsPlace(box, controls[i], tmpl->controls[i]);
            }
        }
        ownerDisabled = !IsNativeEnabled(window);
        // A worker's call reaches the window thread while the About box runs its loop.
        Worker worker([&] {
            platform::RunOnThread(platform::CurrentBackend()->UiThread(), [&] { served = true; });
        });
        EXPECT_TRUE(harness.ServeUntil([&] { return served.load(); }));
        worker.Join();
        harness.PressEscape(open);
    });
    ChooseSystemCommand(window, IDM_ABOUTBOX);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(ownerDisabled) << "the About box is modal";
    EXPECT_TRUE(served.load());
    EXPECT_TRUE(IsNativeEnabled(window)) << "the main window takes input again";
}

// Where the system's caption and menu fonts have no Chinese characters (a Wine prefix that maps
// none), the title and the program's system-menu items are drawn in a face that has them; where
// they have, in the system's own.
TEST_F(MainWindowOnWin32, TheTitleAndTheMenuItemsAreDrawnInAChineseFace) {
    ASSERT_TRUE(dlg.Create());
    NativeWindow window = WindowOf(dlg);
    const std::u16string title = NativeText(window);
    EXPECT_TRUE(FaceDraws(TitleFace(window), title))
        << Utf16ToUtf8(TitleFace(window)) << " cannot draw the title";
    const std::u16string about = LoadStringResource(resources::IDS_ABOUTBOX);
    EXPECT_TRUE(FaceDraws(MenuItemFace(window, IDM_ABOUTBOX), about))
        << Utf16ToUtf8(MenuItemFace(window, IDM_ABOUTBOX)) << " cannot draw " << Utf16ToUtf8(about);
    const std::vector<std::u16string> items = SystemMenuTexts(window);
    EXPECT_NE(std::find(items.begin(), items.end(), about), items.end());
}

TEST(Win32Backend, TimersArriveAsWmTimerUntilKilled) {
    Win32Harness harness;
    testdlg::CTestDlg dlg;
    harness.Create(dlg);
    dlg.SetTimer(5, 20);
    const auto fired = [&] { return std::count(dlg.events.begin(), dlg.events.end(), "timer 5"); };
    EXPECT_TRUE(harness.ServeUntil([&] { return fired() >= 2; }));
    EXPECT_TRUE(dlg.KillTimer(5));
    EXPECT_FALSE(dlg.KillTimer(5)) << "no such timer any more";
    const auto seen = fired();
    harness.ServeUntil([n = 0]() mutable { return ++n > 10; });
    EXPECT_EQ(fired(), seen);
}

TEST(Win32Backend, ABoxShowsItsTextAndCaptionAndReturnsOnceClosed) {
    Win32Harness harness;
    testdlg::CTestDlg dlg;
    harness.Create(dlg);
    int result = 0;
    dlg.onButton = [&] { result = dlg.MessageBox(u"串口打开失败!", u"Vellicor", MB_ICONERROR); };
    std::u16string text;
    std::u16string caption;
    WhenNextBoxShows([&](NativeWindow box) {
        text = BoxText(box);
        caption = NativeText(box);
        EXPECT_TRUE(FontHasGlyphs(BoxMessage(box), u"串口打开失败"));
    });
    harness.Click(dlg, testdlg::kButton);
    EXPECT_EQ(text, u"串口打开失败!");
    EXPECT_EQ(caption, u"Vellicor");
    EXPECT_EQ(result, IDOK);
}

// Where the system's message font has no Chinese characters (a Wine prefix that maps none), the
// box takes a face that has them and is laid out for that face: the whole text shows.
TEST(Win32Backend, ABoxShowsItsWholeTextInAFaceWithItsCharacters) {
    Win32Harness harness;
    testdlg::CTestDlg dlg;
    harness.Create(dlg);
    const std::u16string text =
        u"地址为空，请确认连接传感器的串口后重新查找传感器地址后再读取数据！";
    dlg.onButton = [&] { dlg.MessageBox(text, u"Vellicor", MB_ICONINFORMATION); };
    bool shown = false;
    WhenNextBoxShows([&](NativeWindow box) {
        shown = true;
        NativeWindow message = BoxMessage(box);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(NativeText(message), text);
        EXPECT_TRUE(FontHasGlyphs(message, text));
        EXPECT_TRUE(ShowsWholeText(message)) << "the text is cut short";
    });
    harness.Click(dlg, testdlg::kButton);
    EXPECT_TRUE(shown);
}

// A port thread's box has no owner and blocks no window, yet it stays in front of the main window
// (owned by it). The operator closes the main window with the box up and unanswered, by a key
// through the box's own loop or by the close box: the box goes and the run ends at once. Should
// the box stay, the operator answers it after 3 s and closes the window again, so the test ends
// either way.
TEST(Win32Backend, APortsBoxStaysInFrontAndClosingTheMainWindowWithItUpEndsTheRun) {
    struct Case {
        const char* what;
        void (*close)(NativeWindow main);
    };
    const Case cases[] = {
        {"Escape", [](NativeWindow main) { PostKeyNative(main, false); }},
        {"Enter", [](NativeWindow main) { PostKeyNative(main, true); }},
        {"the close box", [](NativeWindow main) { PostCloseCommand(main); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Win32Harness harness;
        testdlg::CTestDlg dlg;
        std::unique_ptr<Worker> worker;
        std::atomic<bool> ended{false};
        std::thread fallback;
        NativeWindow owner = nullptr;
        NativeWindow main = nullptr;
        bool mainEnabled = false;
        std::chrono::steady_clock::time_point closed;
        harness.InNextModalDialog(testdlg::kTemplateId, [&](CDialog& running) {
            main = WindowOf(running);
            WhenNextBoxShows(
                [&](NativeWindow box) {
                    owner = NativeOwner(box);
                    mainEnabled = IsNativeEnabled(main);
                    closed = std::chrono::steady_clock::now();
                    c.close(main);
                    fallback = std::thread([box, main, &ended] {
                        for (int i = 0; i < 300 && !ended; ++i) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        }
                        if (!ended) {
                            CloseBox(box);
                            PostCloseCommand(main);
                        }
                    });
                },
                false);
            worker = std::make_unique<Worker>([] {
                ShowMessageBox(nullptr, u"WARNING:  WaitCommEvent() Failed", u"Application Error",
                               MB_ICONERROR);
            });
        });
        dlg.DoModal();
        const auto took = std::chrono::steady_clock::now() - closed;
        ended = true;
        worker->Join();
        if (fallback.joinable()) {
            fallback.join();
        }

        EXPECT_LT(took, std::chrono::seconds(1));
        EXPECT_NE(main, nullptr);
        EXPECT_EQ(owner, main) << "the box stays in front of the main window";
        EXPECT_TRUE(mainEnabled) << "and blocks it not";
    }
}

}  // namespace
