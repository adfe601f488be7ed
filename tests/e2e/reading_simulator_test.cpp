// Periodic reading in real time: the main window on the Qt backend (offscreen platform), COM1 a
// pseudo-terminal of the simulator program found through the devices directory, two polling
// cycles read; the history panel and the log file are checked afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/ProgramContext.h"
#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "platform/TextFunctions.h"
#include "platform/qt/QtPlatform.h"
#include "protocol/ModbusMaster.h"
#include "resources/ControlIds.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/support/ChildProcess.h"

namespace {

using namespace std::chrono_literals;
using vellicor::e2e::Click;
using vellicor::e2e::Clock;
using vellicor::e2e::Count;
using vellicor::e2e::ReadUtf16Le;
using vellicor::e2e::ServeUntil;
using vellicor::test_support::ChildProcess;

TEST(ReadingSimulator, TwoCyclesReachThePanelAndTheLog) {
    const vellicor::e2e::LiveWorkspace workspace("vellicor-reading");
    const std::filesystem::path& devices = workspace.Devices();
    const std::filesystem::path& work = workspace.Work();

    // Stopped with SIGTERM at the end, which makes it remove its link.
    ChildProcess simulator(VELLICOR_SIM_PATH,
                           {"--dosdevices", devices.string(), "--port", "1", "--pressure", "512",
                            "--temperature", "256", "--density", "100", "--p20", "999"});
    ASSERT_TRUE(simulator.WaitForLine("vellicor-sim: COM1 ->", 5s))
        << simulator.Out() << simulator.Err();
    ASSERT_TRUE(std::filesystem::is_symlink(devices / "com1"));

    platform::qt::EnsureApplication();
    platform::qt::BackendScope backend;
    CVellicorApp app;
    const vellicor::ProgramContext context({.protocol = &app});
    CVellicorDlg dlg;
    vellicor::e2e::WireAsAtStartUp(app, dlg);
    ASSERT_FALSE(app.stationTables.empty());
    ASSERT_EQ(app.stationTables[0].portNumber, 1);
    ASSERT_TRUE(dlg.Create());

    ASSERT_TRUE(Click(dlg, IDC_OPEN_PORT));  // " 打开" on COM1, the first of the list
    ASSERT_EQ(app.stationTables[0].portOpen, 1);
    dlg.addressEdit.SetWindowText(u"1");
    ASSERT_TRUE(Click(dlg, IDC_READ_DATA));  // "读取数据"

    const std::u16string values =
        u" 变送器参数：\r\nP20 = 1.00Bara || Temperature = 2.6C || Pressure = 0.51Bara || "
        u"Density = 1.00Kg/m3\r\n";
    const auto started = Clock::now();
    const bool twoCycles =
        ServeUntil([&] { return Count(dlg.historyEdit.GetWindowText(), values) == 2; }, 9s);
    const auto took = Clock::now() - started;
    EXPECT_TRUE(twoCycles) << Utf16ToUtf8(dlg.historyEdit.GetWindowText());
    // A cycle is 1 s of silence after the reply and a 3 s pause.
    EXPECT_GE(took, 5s);
    EXPECT_EQ(dlg.pressureText.GetWindowText(), u"0.51");

    ASSERT_TRUE(Click(dlg, IDC_STOP_READING));  // "停止读取"
    const std::u16string panel = dlg.historyEdit.GetWindowText();
    EXPECT_EQ(Count(panel, u"上位机向SerialPort: COM1 Address: 1 发送读取参数命令．\r\n"), 2);
    EXPECT_EQ(Count(panel, u"没有收到变送器的回应"), 0);

    const std::u16string log = ReadUtf16Le(work / "RevData" / "No.1.txt");
    EXPECT_EQ(log.rfind(u"File saved time:  ", 0), 0u);
    const std::u16string block =
        u" )SerialPort: COM1; UnitID: 1 \n Tx: 01 04 00 00 00 04 F1 C9 \n"
        u" Rx:01 04 08 02 00 01 00 00 64 03 E7 A5 60 \n";
    EXPECT_NE(log.find(u"( 1" + block), std::u16string::npos) << Utf16ToUtf8(log);
    EXPECT_NE(log.find(u"( 2" + block), std::u16string::npos) << Utf16ToUtf8(log);

    // The port thread ends while the window still serves its messages.
    app.master->ownerWindow = nullptr;
    delete app.master;
    app.master = nullptr;
    dlg.DestroyWindow();
    app.m_pMainWnd = nullptr;
}

}  // namespace
