// The main window on the headless backend: its start state, clock, colours, system menu,
// About box and minimised icon.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "app/ProgramContext.h"
#include "app/Timestamp.h"
#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "monitor/EngineState.h"
#include "platform/WinApp.h"
#include "platform/headless/Session.h"
#include "protocol/LineState.h"
#include "protocol/ModbusMaster.h"
#include "resources/ControlIds.h"

namespace {

using platform::headless::DialogDriver;
using platform::headless::Session;
using namespace std::chrono_literals;

// What the window saw when its first line-state step arrived.
struct FirstStep {
    WPARAM eventId = 0;
    LPARAM state = -1;
    CWnd* ownerWindow = nullptr;
    std::vector<std::u16string> portItems;
    // The tests expect 0 or 3 in these numbers, so a field that was not filled in keeps its -1 and
    // fails instead of passing by chance.
    int rxLength = -1;
    int frameClosed = -1;
    int requestPort = -1;
    int requestSlave = -1;
    int pollPortIndex = -1;
    int pollSlotIndex = -1;
    int searchMode = -1;
};

// Stands in for the main window and notes the program-wide state at the moment the first step
// arrives. Reading that state after creation would be too late, since handling the step may
// already have changed it.
class ObservedDlg : public CVellicorDlg {
  public:
    int steps = 0;
    FirstStep first;

  protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The increment is reached for step messages alone, because && stops at the first false
        // operand. The old value is compared, so steps counts on while the record is taken once,
        // at 0.
        if (message == WM_MODBUS_STEP && steps++ == 0) {
            CVellicorApp* app = GetVellicorApp();
            first.eventId = wParam;
            first.state = lParam;
            first.ownerWindow = app->master->ownerWindow;
            first.portItems = Session::Current()->ComboItems(*this, IDC_PORT_LIST);
            first.rxLength = RxLength;
            first.frameClosed = FrameClosed;
            first.requestPort = RequestPort;
            first.requestSlave = RequestSlave;
            first.pollPortIndex = PollPortIndex;
            first.pollSlotIndex = PollSlotIndex;
            first.searchMode = SearchMode;
        }
        // The message goes on to the real window after the record is taken, so the engine runs as
        // it does without the observer.
        return CVellicorDlg::WindowProc(message, wParam, lParam);
    }
};

class MainWindowTest : public ::testing::Test {
  protected:
    // Links the application, master and window before a test creates the window, because creation
    // reads the master to decide whether to send the first step.
    void SetUp() override {
        app.master = &master;
        master.ownerWindow = &dlg;
    }
    // The window is destroyed while the master and application still exist, and then the master's
    // pointer to it is cleared.
    void TearDown() override {
        dlg.DestroyWindow();
        master.ownerWindow = nullptr;
    }

    // Call this before the window is created, since the port list is filled during creation.
    void AddPorts(std::initializer_list<int> numbers) {
        for (int n : numbers) {
            app.stationTables.emplace_back().portNumber = static_cast<std::uint8_t>(n);
        }
    }

    // Members are destroyed in reverse order: the context goes first, then window, master and
    // application. The session stands first and so outlasts the window that runs on it.
    Session session;
    CVellicorApp app;
    CModbusMaster master;
    ObservedDlg dlg;
    // The program-wide records at their start values, the application as the protocol's context.
    vellicor::ProgramContext context{{.protocol = &app}};
};

// The search, stop and data list buttons and the hidden list.
constexpr int kHiddenAtStart[] = {1039, 1040, 1041, 1042};
// Change address, read data, stop reading and close port: none has a use before a port is open.
constexpr int kDisabledAtStart[] = {1002, 1003, 1004, 1006};

TEST_F(MainWindowTest, StartsWithoutPortsReadyToOpenNothing) {
    ASSERT_TRUE(session.Create(dlg));

    EXPECT_EQ(dlg.GetWindowText(), u"密度监测软件V1.50");
    EXPECT_TRUE(session.ComboItems(dlg, IDC_PORT_LIST).empty());
    // An empty list has no selection, which the combo box reports as CB_ERR and not as index 0.
    EXPECT_EQ(session.ComboSelection(dlg, IDC_PORT_LIST), CB_ERR);
    EXPECT_TRUE(session.IsEnabled(dlg, IDC_OPEN_PORT));
    for (int id : kDisabledAtStart) {
        EXPECT_FALSE(session.IsEnabled(dlg, id)) << id;
    }
    for (int id : kHiddenAtStart) {
        EXPECT_FALSE(session.IsVisible(dlg, id)) << id;
    }
    for (int id : {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1018, 1019, 1020, 1021, 1037}) {
        EXPECT_TRUE(session.IsVisible(dlg, id)) << id;
    }
    EXPECT_EQ(session.Text(dlg, IDC_PRESSURE), u"0.00");
    EXPECT_EQ(session.Text(dlg, IDC_TEMPERATURE), u"0.0");
    EXPECT_EQ(session.Text(dlg, IDC_DENSITY), u"0.00");
    EXPECT_EQ(session.Text(dlg, IDC_P20), u"0.00");
    EXPECT_EQ(session.Text(dlg, IDC_HISTORY), u"");
    EXPECT_EQ(dlg.ReadingActive, 0);
    EXPECT_EQ(dlg.CurrentAddress, 0);
}

TEST_F(MainWindowTest, ListsPortsInTableOrderWithTheFirstChosen) {
    // 1, 10, 2 is not in numeric order, so a list sorted by number would be noticed.
    AddPorts({1, 10, 2});
    // A stale index from before creation: the window has to set it back to 0 together with the
    // visible selection.
    dlg.CurrentPortIndex = 2;
    ASSERT_TRUE(session.Create(dlg));

    EXPECT_EQ(session.ComboItems(dlg, IDC_PORT_LIST),
              (std::vector<std::u16string>{u"COM1", u"COM10", u"COM2"}));
    EXPECT_EQ(session.ComboSelection(dlg, IDC_PORT_LIST), 0);
    EXPECT_EQ(session.Text(dlg, IDC_PORT_LIST), u"COM1");
    EXPECT_EQ(dlg.CurrentPortIndex, 0);
    EXPECT_TRUE(session.IsEnabled(dlg, IDC_OPEN_PORT));
    for (int id : kDisabledAtStart) {
        EXPECT_FALSE(session.IsEnabled(dlg, id)) << id;
    }
}

// A swapped binding would make a handler write into the wrong control.
TEST_F(MainWindowTest, BindsEveryMemberToItsControl) {
    ASSERT_TRUE(session.Create(dlg));
    const std::pair<int, const CWnd*> bindings[] = {
        {1000, &dlg.addressEdit},
        {1018, &dlg.pressureText},
        {1019, &dlg.temperatureText},
        {1020, &dlg.densityText},
        {1021, &dlg.p20Text},
        {1001, &dlg.portList},
        {1005, &dlg.openButton},
        {1006, &dlg.closeButton},
        {1002, &dlg.changeAddressButton},
        {1003, &dlg.readDataButton},
        {1004, &dlg.stopReadingButton},
        {1037, &dlg.clockText},
        {1039, &dlg.searchButton},
        {1040, &dlg.stopButton},
        {1041, &dlg.dataListButton},
        {1042, &dlg.hiddenList},
        {1007, &dlg.historyEdit},
    };
    for (const auto& [id, member] : bindings) {
        // GetDlgItem gives back the object attached to the control, so comparing addresses shows
        // that this very member is bound to the id.
        EXPECT_EQ(dlg.GetDlgItem(id), member) << id;
    }
}

TEST_F(MainWindowTest, ClockShowsLocalTimeAtOnceAndEverySecond) {
    ASSERT_TRUE(session.Create(dlg));
    // The tests run with TZ=UTC; the virtual clock starts at 2024-05-01 08:00:00 UTC.
    EXPECT_EQ(session.Text(dlg, IDC_CLOCK), u" 2024/05/01 08:00:00 ");
    EXPECT_EQ(session.TimerDue(dlg, CLOCK_TIMER_ID), 1000ms);

    // The waits of 999 ms and 1 ms close in on the tick from both sides: the text is unchanged
    // just before one second and new exactly at it.
    session.Advance(999ms);
    EXPECT_EQ(session.Text(dlg, IDC_CLOCK), u" 2024/05/01 08:00:00 ");
    session.Advance(1ms);
    EXPECT_EQ(session.Text(dlg, IDC_CLOCK), u" 2024/05/01 08:00:01 ");
    // With the second already passed this makes 60 s, so the seconds roll over into the minute.
    session.Advance(59s);
    EXPECT_EQ(session.Text(dlg, IDC_CLOCK), u" 2024/05/01 08:01:00 ");
}

// The first step reaches this window, after the port list is filled and the engine reset; the
// search mode is not part of that reset.
TEST_F(MainWindowTest, FirstStepIsLineIdleAfterTheEngineReset) {
    AddPorts({4});
    // The engine left mid-transaction: the cursor on slot 5 of table 1 (slave 9), a search sent,
    // a frame of 7 bytes received and closed.
    StationTableArray tables;
    // An empty table comes first, so that the polled one has index 1 and the poll cursor ends up
    // away from 0.
    tables.emplace_back();
    // No table is added while this reference is in use, as growing the array could leave it
    // dangling.
    KVRSysConnectionInfo& polled = tables.emplace_back();
    polled.portNumber = 4;
    polled.portOpen = 1;
    for (std::size_t slot = 0; slot <= 5; ++slot) {
        polled.stations[slot].address = 9;
        // Slots 0 to 5 have an address but slot 5 alone is enabled, so the selection has to pass
        // over 0 to 4 and stop at 5.
        polled.stations[slot].pollEnabled = slot == 5 ? 1 : 0;
    }
    ASSERT_NE(Engine.SelectNextPolledSlot(tables), nullptr);
    Engine.SearchSent(4);
    // Seven bytes for port 4 bring RxLength to 7, with 0x11 at the front of the frame.
    for (int i = 0; i < 7; ++i) {
        Engine.OnPortByte(0x11, 4, EngineSurroundings{});
    }
    // Fires the frame-end timer by hand instead of waiting for it. This closes the frame, which
    // FrameClosed shows below.
    Engine.OnTimer(TimerTable[TIMER_FRAME_END].timerId, EngineSurroundings{});
    // These checks make sure the state really is away from its start values. Otherwise the zeros
    // expected after creation would prove nothing about the reset.
    ASSERT_EQ(RxFrame[0], 0x11);
    ASSERT_EQ(RxLength, 7);
    ASSERT_EQ(FrameClosed, 1);
    ASSERT_EQ(PollPortIndex, 1);
    ASSERT_EQ(PollSlotIndex, 5);
    ASSERT_EQ(RequestSlave, 9);
    // Set away from idle, so that the idle state in the first step must come from creating the
    // window.
    LineState = LINE_REQUEST_SENT;

    ASSERT_TRUE(session.Create(dlg));

    // More steps may follow the first, so the count has a lower bound only. Without a step the
    // record below would hold just its defaults.
    ASSERT_GE(dlg.steps, 1);
    EXPECT_EQ(dlg.first.eventId, STEP_EVENT_ID);
    EXPECT_EQ(dlg.first.state, LINE_IDLE);
    EXPECT_EQ(dlg.first.ownerWindow, &dlg);
    EXPECT_EQ(dlg.first.portItems, std::vector<std::u16string>{u"COM4"});
    EXPECT_EQ(dlg.first.rxLength, 0);
    EXPECT_EQ(dlg.first.frameClosed, 0);
    EXPECT_EQ(dlg.first.requestPort, 0);
    EXPECT_EQ(dlg.first.requestSlave, 0);
    EXPECT_EQ(dlg.first.pollPortIndex, 0);
    EXPECT_EQ(dlg.first.pollSlotIndex, 0);
    EXPECT_EQ(dlg.first.searchMode, 3);
}

TEST_F(MainWindowTest, WithoutMasterSendsNoStep) {
    app.master = nullptr;
    // This has to come after the context is built, because building it sets the state to idle. The
    // context sets it to idle again when it goes, so the value does not reach the next test.
    LineState = LINE_REQUEST_SENT;
    ASSERT_TRUE(session.Create(dlg));
    EXPECT_EQ(dlg.steps, 0);
    EXPECT_EQ(LineState, LINE_REQUEST_SENT);
}

TEST_F(MainWindowTest, ValueTextsAloneAreColoured) {
    ASSERT_TRUE(session.Create(dlg));
    for (int id : {1018, 1019, 1020, 1021}) {
        // The id is added to the message because the loop would otherwise not tell which control
        // failed.
        EXPECT_EQ(session.TextColor(dlg, id), RGB(3, 82, 157)) << id;
    }
    // Labels, units, the clock and the address field keep the default colour.
    for (int id : {1009, 1013, 1010, 1026, 1028, 1036, 1037, 1000, 1007}) {
        EXPECT_EQ(session.TextColor(dlg, id), std::nullopt) << id;
    }
}

TEST_F(MainWindowTest, SystemMenuEndsWithTheAboutItem) {
    ASSERT_TRUE(session.Create(dlg));
    const std::vector<MenuItem> items = session.SystemMenu(dlg);
    // The size is unsigned, so with fewer than two items the index size - 2 would wrap round to a
    // huge number. ASSERT stops the test before that.
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[items.size() - 2].flags & MF_SEPARATOR, MF_SEPARATOR);
    // The low four bits of the id are zero, because Windows uses them itself in system commands.
    EXPECT_EQ(items.back().id, 0x0010u);
    EXPECT_EQ(items.back().text, u"关于 Tessaly(&A)...");
    EXPECT_EQ(items.back().flags & MF_SEPARATOR, 0u);
}

TEST_F(MainWindowTest, AboutItemRunsTheAboutBox) {
    ASSERT_TRUE(session.Create(dlg));
    bool shown = false;
    // The script has to be in place before the menu item is chosen. The About box is modal, so the
    // choice returns only after the script has closed the box with OK.
    session.WhenDialogOpens(100, [&](DialogDriver& about) {
        shown = true;
        EXPECT_EQ(about.Dialog().GetWindowText(), u"About Orvane");
        EXPECT_TRUE(about.Click(IDOK));
    });
    ASSERT_TRUE(session.ChooseSystemMenuItem(dlg, 0x0010));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(session.ModalStack().empty());
    EXPECT_TRUE(dlg.IsCreated());
}

// Commands 0x11 to 0x1F carry flags in the low four bits and still mean the About box; the
// framework's own commands are passed on.
TEST_F(MainWindowTest, SystemCommandsWithTheAboutIdInTheHighBits) {
    ASSERT_TRUE(session.Create(dlg));
    int shown = 0;
    for (UINT command : {0x0011u, 0x001Fu}) {
        // A script serves one opening, so it is registered anew for both commands. With the low
        // four bits masked off, 0x11 and 0x1F both become 0x10.
        session.WhenDialogOpens(100, [&](DialogDriver& about) {
            ++shown;
            about.PressEscape();
        });
        dlg.SendMessage(WM_SYSCOMMAND, command, 0);
    }
    EXPECT_EQ(shown, 2);
    // No script is waiting: an About box opened here would fail the test.
    for (UINT command : {0x0020u, static_cast<UINT>(SC_MOVE), static_cast<UINT>(SC_RESTORE)}) {
        // SC_MOVE is 0xF010 and so contains the bit 0x10. Testing that bit alone would open the
        // About box here; the whole masked value has to be compared.
        EXPECT_NO_THROW(dlg.SendMessage(WM_SYSCOMMAND, command, 0)) << command;
    }
    EXPECT_TRUE(dlg.IsCreated());
}

TEST_F(MainWindowTest, MinimisedWindowDrawsItsIconCentred) {
    ASSERT_TRUE(session.Create(dlg));
    HICON icon = LoadIconResource(128);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(dlg.GetIcon(TRUE), icon);
    EXPECT_EQ(dlg.GetIcon(FALSE), icon);
    EXPECT_EQ(reinterpret_cast<HICON>(dlg.SendMessage(WM_QUERYDRAGICON)), icon);

    // At normal size the window draws no icon of its own, so the icon found further down is due to
    // the minimised state.
    EXPECT_TRUE(session.Paint(dlg).icons.empty());

    session.SetIconic(dlg, true);
    const platform::headless::PaintRecord painted = session.Paint(dlg);
    CRect client;
    dlg.GetClientRect(&client);
    // The client area must be wider than the 32-pixel icon, or the centred position would not lie
    // inside it.
    ASSERT_GT(client.Width(), 32);
    EXPECT_TRUE(painted.iconBackgroundErased);
    ASSERT_EQ(painted.icons.size(), 1u);
    // The added 1 rounds an odd remainder up. A width of 101 leaves 69 pixels, and 70 / 2 gives
    // 35; a width of 100 leaves 68, and 69 / 2 gives 34.
    EXPECT_EQ(painted.icons[0].x, (client.Width() - 32 + 1) / 2);
    EXPECT_EQ(painted.icons[0].y, (client.Height() - 32 + 1) / 2);
    EXPECT_EQ(painted.icons[0].icon, icon);
}

TEST_F(MainWindowTest, EscapeEndsTheModalRun) {
    // DoModal returns only when the dialog has ended, so the script that presses Escape must be
    // waiting beforehand. The window is not created separately here: DoModal does it.
    session.WhenDialogOpens(102, [&](DialogDriver& main) {
        EXPECT_TRUE(main.PressEscape());
        EXPECT_TRUE(main.Ended());
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_FALSE(dlg.IsCreated());
}

TEST(FormatTimestamp, PadsEveryFieldToTwentyOneCharacters) {
    struct Case {
        std::int64_t time;
        std::u16string text;
    };
    // The 21 characters are ten for the date, eight for the time and three blanks: in front,
    // between and behind. 32535215999 is the last second that is converted; one more gives an
    // empty text, as does -1.
    const Case cases[] = {
        {0, u" 1970/01/01 00:00:00 "},
        {1714550400, u" 2024/05/01 08:00:00 "},
        {1704164645, u" 2024/01/02 03:04:05 "},
        {32535215999, u" 3000/12/31 23:59:59 "},
        // Outside what the runtime converts.
        {-1, u""},
        {32535216000, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatTimestamp(c.time), c.text) << c.time;
    }
}

}  // namespace
