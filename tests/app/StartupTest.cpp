// Start-up on the headless backend: the master, the station tables and the main window exist and
// know each other by the time the window runs; a failed enumeration is shown and the program
// goes on; closing the window ends the run, also with a port open.

#include <gtest/gtest.h>

#include <vector>

#include "app/ProgramContext.h"
#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "platform/WinApp.h"
#include "platform/headless/Session.h"
#include "protocol/LineState.h"
#include "protocol/ModbusMaster.h"
#include "resources/ControlIds.h"
#include "tests/app/ComLine.h"
#include "tests/app/FakeEnumeration.h"

namespace {

using platform::headless::DialogDriver;
using platform::headless::Session;

class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override { LineState = LINE_IDLE; }
    void TearDown() override {
        LineState = LINE_IDLE;
        // The program never destroys its master; a test does, unless port threads still run.
        if (portsStarted) {
            app_testing::KeepForTheProcess(app.master);
        } else {
            delete app.master;
        }
        app.master = nullptr;
    }

    std::vector<std::u16string> PortItems(DialogDriver& main) {
        return session.ComboItems(main.Dialog(), IDC_PORT_LIST);
    }

    Session session;
    CVellicorApp app;
    vellicor::ProgramContext context{{.protocol = &app}};
    bool portsStarted = false;
};

TEST_F(StartupTest, MainWindowRunsWithMasterAndTablesInPlace) {
    app_testing::FakeEnumeration ports({u"COM1", u"COM10", u"COM2"});
    bool ran = false;
    session.WhenDialogOpens(102, [&](DialogDriver& main) {
        ran = true;
        ASSERT_NE(app.master, nullptr);
        EXPECT_EQ(app.m_pMainWnd, &main.Dialog());
        EXPECT_EQ(AfxGetMainWnd(), &main.Dialog());
        EXPECT_EQ(app.master->ownerWindow, &main.Dialog());
        EXPECT_EQ(app.master->portTable.size(), 3u);
        EXPECT_EQ(PortItems(main), (std::vector<std::u16string>{u"COM1", u"COM10", u"COM2"}));
        EXPECT_EQ(session.ComboSelection(main.Dialog(), IDC_PORT_LIST), 0);
        EXPECT_TRUE(main.IsEnabled(IDC_OPEN_PORT));
        EXPECT_FALSE(main.IsEnabled(IDC_CLOSE_PORT));
        EXPECT_TRUE(session.IsTimerRunning(main.Dialog(), 1));
        // The first line-state step reached this window: the engine's idle tick runs.
        EXPECT_TRUE(session.IsTimerRunning(main.Dialog(), 1224));
        EXPECT_TRUE(main.CloseBox());
    });

    EXPECT_EQ(app.InitInstance(), FALSE);

    EXPECT_TRUE(ran);
    EXPECT_EQ(app.RegistryKey(), u"应用程序向导生成的本地应用程序");
    EXPECT_TRUE(session.Boxes().empty());
    // The window is gone; nothing refers to it any more. Tables and master stay.
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    ASSERT_NE(app.master, nullptr);
    EXPECT_EQ(app.master->ownerWindow, nullptr);
    EXPECT_EQ(app.stationTables.size(), 3u);
}

TEST_F(StartupTest, FailedEnumerationIsShownAndTheWindowRunsWithoutPorts) {
    app_testing::FakeEnumeration ports({u"COM1"});
    ports.FailVersion(0x57);
    bool ran = false;
    session.WhenDialogOpens(102, [&](DialogDriver& main) {
        ran = true;
        ASSERT_EQ(main.Boxes().size(), 1u);
        EXPECT_EQ(main.Boxes()[0].text, u"Could not get OS version. (err=57)");
        EXPECT_TRUE(PortItems(main).empty());
        EXPECT_TRUE(main.IsEnabled(IDC_OPEN_PORT));
        EXPECT_FALSE(main.IsEnabled(IDC_CLOSE_PORT));
        EXPECT_TRUE(main.PressEscape());
    });
    EXPECT_EQ(app.InitInstance(), FALSE);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(app.stationTables.empty());
    EXPECT_TRUE(app.master->portTable.empty());
}

TEST_F(StartupTest, NoPortsFoundStillShowsTheWindow) {
    app_testing::FakeEnumeration none({});
    bool ran = false;
    session.WhenDialogOpens(102, [&](DialogDriver& main) {
        ran = true;
        EXPECT_TRUE(PortItems(main).empty());
        EXPECT_TRUE(main.CloseBox());
    });
    EXPECT_EQ(app.InitInstance(), FALSE);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(app.stationTables.empty());
}

// Closing does not close the port first; the run ends all the same and the port's thread is left
// to the end of the process.
TEST_F(StartupTest, ClosingWithAnOpenPortEndsTheRun) {
    app_testing::DevicesDirectory devices;
    app_testing::ComLine line(devices, 2);
    app_testing::FakeEnumeration ports({u"COM2"});
    session.WhenDialogOpens(102, [&](DialogDriver& main) {
        ASSERT_EQ(app.OpenPortByIndex(0), 0);
        portsStarted = true;
        EXPECT_TRUE(main.CloseBox());
    });
    EXPECT_EQ(app.InitInstance(), FALSE);
    EXPECT_EQ(app.stationTables[0].portOpen, 1);
}

}  // namespace
