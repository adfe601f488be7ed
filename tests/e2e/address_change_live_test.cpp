// The address change in real time: the main window on the Qt backend (offscreen), its port a
// pseudo-terminal of the simulator program linked into a temporary devices directory. Open,
// read, stop, give the transmitter a new address, read at the new address; the simulator's
// traffic, the report box, the log file and the history panel are checked.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <chrono>
#include <filesystem>
#include <string>

#include "app/ProgramContext.h"
#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "monitor/CommLog.h"
#include "platform/qt/QtPlatform.h"
#include "protocol/LineState.h"
#include "protocol/ModbusMaster.h"
#include "resources/ControlIds.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/support/ChildProcess.h"

namespace {

using namespace std::chrono_literals;
using vellicor::e2e::Click;
using vellicor::e2e::Contains;
using vellicor::e2e::ReadUtf16Le;
using vellicor::e2e::ServeUntil;
using vellicor::e2e::Type;
using vellicor::test_support::ChildProcess;

constexpr int kAddressField = IDC_ADDRESS;
constexpr int kChangeAddress = IDC_CHANGE_ADDRESS;
constexpr int kReadData = IDC_READ_DATA;
constexpr int kStopReading = IDC_STOP_READING;
constexpr int kOpen = IDC_OPEN_PORT;
constexpr int kClose = IDC_CLOSE_PORT;
constexpr int kHistory = IDC_HISTORY;
constexpr int kPressure = IDC_PRESSURE;
constexpr int kNewAddress = IDC_NEW_ADDRESS;

class AddressChangeLive : public ::testing::Test {
  protected:
    vellicor::e2e::LiveWorkspace workspace{"vellicor-addr"};
    const std::filesystem::path& devices = workspace.Devices();
    const std::filesystem::path& work = workspace.Work();
};

TEST_F(AddressChangeLive, ReadsAtTheNewAddressAfterTheChange) {
    // Stopped with SIGTERM at the end, which makes it remove its link.
    ChildProcess sim(VELLICOR_SIM_PATH,
                     {"--dosdevices", devices.string(), "--port", "1", "--address", "1"});
    ASSERT_TRUE(sim.WaitForLine("vellicor-sim: COM1 ->", 5s)) << sim.Out() << sim.Err();

    platform::qt::BackendScope backend;
    CVellicorApp app;
    const vellicor::ProgramContext context({.protocol = &app});
    CVellicorDlg dlg;
    vellicor::e2e::WireAsAtStartUp(app, dlg);
    ASSERT_FALSE(app.stationTables.empty());
    ASSERT_EQ(app.stationTables[0].portNumber, 1);
    ASSERT_TRUE(dlg.Create());

    // Open COM1 and read slave 1 once.
    ASSERT_TRUE(Click(dlg, kOpen));
    ASSERT_EQ(app.stationTables[0].portOpen, 1);
    ASSERT_TRUE(Type(dlg, kAddressField, u"1"));
    ASSERT_TRUE(Click(dlg, kReadData));
    ASSERT_TRUE(ServeUntil([&] { return dlg.GetDlgItemText(kPressure) == u"6.00"; }, 5s));
    ASSERT_TRUE(Click(dlg, kStopReading));

    // Change the address to 2: the dialog's script types and confirms, the report box is read
    // and closed; the whole exchange runs inside the click.
    bool dialogRan = false;
    platform::qt::WhenNextModalRuns([&](CDialog& dialog) {
        dialogRan = true;
        EXPECT_TRUE(Type(dialog, kNewAddress, u"2"));
        EXPECT_TRUE(Click(dialog, IDOK));
    });
    std::u16string report;
    platform::qt::WhenNextBoxShows([&](QMessageBox& box) {
        report = box.text().toStdU16String();
        box.accept();
    });
    ASSERT_TRUE(Click(dlg, kChangeAddress));
    ASSERT_TRUE(ServeUntil([&] { return dlg.CurrentAddress == 2; }, 20s));
    EXPECT_TRUE(dialogRan);
    EXPECT_EQ(report,
              u"地址修改成功！\n"
              u"发送地址修改命令: 01 06 66 00 00 02 16 83 \n"
              u" 变送器应答:01 06 66 00 00 02 16 83 \n");
    EXPECT_EQ(platform::qt::ShownBoxes().size(), 1u);
    EXPECT_EQ(dlg.GetDlgItemText(kAddressField), u"2");
    EXPECT_EQ(LineState, LINE_IDLE);
    EXPECT_NE(sim.Out().find("RX 01 06 66 00 00 02 16 83"), std::string::npos);
    EXPECT_NE(sim.Out().find("TX 01 06 66 00 00 02 16 83"), std::string::npos);

    // Read again: the field holds the new address, and the transmitter answers there.
    const std::filesystem::path logPath = work / "RevData" / "No.1.txt";
    const std::u16string secondRecord =
        u"UnitID: 2 \n Tx: 02 04 00 00 00 04 F1 FA \n Rx:02 04 08 17 70 09 2E 0F 0A 17 2A ";
    ASSERT_TRUE(Click(dlg, kReadData));
    ASSERT_TRUE(ServeUntil([&] { return Contains(ReadUtf16Le(logPath), secondRecord); }, 5s))
        << sim.Out();
    ASSERT_TRUE(Click(dlg, kStopReading));

    const std::u16string log = ReadUtf16Le(logPath);
    EXPECT_TRUE(Contains(log,
                         u"( 1 )SerialPort: COM1; UnitID: 1 \n Tx: 01 04 00 00 00 04 F1 C9 "
                         u"\n Rx:01 04 08 17 70 09 2E 0F 0A 17 2A "));
    EXPECT_TRUE(Contains(log, u"( 2 )SerialPort: COM1; " + secondRecord));
    EXPECT_FALSE(Contains(log, u"Error"));
    EXPECT_FALSE(Contains(log, u"01 06 66"));  // the write is no polled exchange

    // Newest first: the values at address 2, its request, then the first read.
    const std::u16string history = dlg.GetDlgItemText(kHistory);
    const std::u16string values =
        u" 变送器参数：\r\nP20 = 5.93Bara || Temperature = 23.5C || Pressure = 6.00Bara || "
        u"Density = 38.50Kg/m3\r\n";
    EXPECT_EQ(history.rfind(HistorySeparator, 0), 0u);
    EXPECT_NE(history.find(values), std::u16string::npos);
    EXPECT_NE(history.find(values), history.rfind(values));
    const std::size_t readTwo = history.find(u"Address: 2 发送读取参数命令");
    const std::size_t readOne = history.find(u"Address: 1 发送读取参数命令");
    ASSERT_NE(readTwo, std::u16string::npos);
    ASSERT_NE(readOne, std::u16string::npos);
    EXPECT_LT(history.find(values), readTwo);
    EXPECT_LT(readTwo, readOne);

    // The port threads end with the master, after the window is gone.
    ASSERT_TRUE(Click(dlg, kClose));
    dlg.DestroyWindow();
    app.master->ownerWindow = nullptr;
    app.m_pMainWnd = nullptr;
    delete app.master;
    app.master = nullptr;
}

}  // namespace
