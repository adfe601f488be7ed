#pragma once
// The main window at program start, for behaviour tests. A MonitorTestbed sets up, in order:
//
//   1. a fresh temporary current directory (the log goes to RevData/No.1.txt inside it);
//   2. a headless Session (virtual clock) and a SimulatedLine;
//   3. a CVellicorApp and the program's context with it as the protocol's context, which puts
//      the program-wide state at its start values (line state, engine, address change, log
//      counter), as a new run of the program has it;
//   4. the application's master and, for every COM number asked for, one station table and
//      one port record, in that order (what BuildStationTables makes of an enumeration);
//   5. the main window CVellicorDlg, created: OnInitDialog has run and the idle tick runs.
//
//     vellicor::testing::MonitorTestbed bed;                 // COM1 with a transmitter at 1
//     bed.Line().Transmitter(1).Config().inputRegisters = {512, 256, 100, 999};
//     ASSERT_TRUE(bed.OpenPort());                           // " 打开" on the chosen port
//     ASSERT_TRUE(bed.StartReading(u"1"));                   // Address 1, "读取数据"
//     bed.Session().Advance(std::chrono::milliseconds(1100));
//     EXPECT_EQ(bed.Text(IDC_PRESSURE), u"0.51");
//     EXPECT_EQ(bed.LogText(), u"");                         // nothing written before the cycle
//     ends bed.Restart();                                         // a new run in the same
//     directory
//
// Teardown (and Restart) lets the port threads go quiet, destroys the window, then the master
// with its ports (ending their threads), then the context, then the application.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/Session.h"
#include "resources/ControlIds.h"
#include "tests/support/SimulatedLine.h"

class CVellicorApp;
class CVellicorDlg;

namespace vellicor {
class ProgramContext;
}

namespace vellicor::testing {

// A temporary directory made the current directory while the object lives.
class TemporaryCurrentDirectory {
  public:
    TemporaryCurrentDirectory();
    ~TemporaryCurrentDirectory();
    TemporaryCurrentDirectory(const TemporaryCurrentDirectory&) = delete;
    TemporaryCurrentDirectory& operator=(const TemporaryCurrentDirectory&) = delete;
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

class MonitorTestbed {
  public:
    struct Options {
        // One station table and port record per COM number, in this order.
        std::vector<std::uint32_t> comNumbers{1};
        // COM numbers that get a transmitter model with the default settings (slave address 1);
        // the other ports are silent.
        std::vector<std::uint32_t> transmitters{1};
        // False: everything but the window (create it with CreateWindow()).
        bool createWindow = true;
    };

    MonitorTestbed();
    explicit MonitorTestbed(Options options);
    ~MonitorTestbed();
    MonitorTestbed(const MonitorTestbed&) = delete;
    MonitorTestbed& operator=(const MonitorTestbed&) = delete;

    platform::headless::Session& Session() { return *session_; }
    SimulatedLine& Line() { return *line_; }
    CVellicorApp& App() { return *app_; }
    CVellicorDlg& Dlg() { return *dlg_; }
    const std::filesystem::path& Directory() const { return directory_.Path(); }

    // Creates the main window (OnInitDialog runs); true when it was created.
    bool CreateWindow();

    // The operator: chooses item `listIndex` of the port list (when it is not chosen already)
    // and presses " 打开"; true when the button could be pressed and the port is open.
    bool OpenPort(int listIndex = 0);
    // Types the address into the Address field and presses "读取数据"; true when pressed.
    bool StartReading(const std::u16string& address);
    bool StopReading();
    // The text of a control of the main window.
    std::u16string Text(int id) const;

    // The log file RevData/No.1.txt: its bytes (empty when it does not exist), and those bytes
    // read as UTF-16LE.
    std::filesystem::path LogPath() const;
    std::string LogBytes() const;
    std::u16string LogText() const;
    bool LogExists() const;

    // A new run of the program in the same directory on the same line: the window, master and
    // application go, the program-wide state returns to its start values, and a new
    // application (same COM numbers) and, if asked at construction, window are made.
    void Restart();

  private:
    void BuildApplication();
    void TearDownApplication();

    Options options_;
    TemporaryCurrentDirectory directory_;
    std::unique_ptr<platform::headless::Session> session_;
    std::unique_ptr<SimulatedLine> line_;
    std::unique_ptr<CVellicorApp> app_;
    std::unique_ptr<ProgramContext> context_;
    std::unique_ptr<CVellicorDlg> dlg_;
};

// The clock static's text at virtual time t (the clock shows whole seconds).
std::u16string ClockTextAt(VirtualTime t);

// UTF-16LE bytes as text (an odd last byte is left out).
std::u16string DecodeUtf16Le(const std::string& bytes);

}  // namespace vellicor::testing
