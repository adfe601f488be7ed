// The real program vellicor ended by SIGTERM, SIGINT or SIGHUP: it ends as when its window is
// closed, with exit code 0 within a second, also with a port open and a box up, and its records
// get their last write; a last write that fails is told on standard error.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/TextFunctions.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"

namespace {

using namespace std::chrono_literals;
using vellicor::e2e::Clock;
using vellicor::e2e::Count;
using vellicor::e2e::ReadUtf16Le;
using vellicor::test_support::ChildProcess;
using vellicor::test_support::TempDirectory;

constexpr char kShown[] = "vellicor: main window shown";

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class TerminationSignals : public ::testing::Test {
  protected:
    void StartSimulator() {
        sim.emplace(VELLICOR_SIM_PATH, std::vector<std::string>{"--port", "3", "--dosdevices",
                                                                devices.Path().string()});
        ASSERT_TRUE(sim->WaitForLine("COM3 ->", 10s)) << sim->Out() << sim->Err();
    }
    void StartProgram(const std::string& commands) {
        // Each start with nothing remembered: no address typed by a start before.
        std::filesystem::remove_all(config.Path() / "vellicor");
        program.emplace(
            VELLICOR_PROGRAM_PATH, std::vector<std::string>{},
            vellicor::test_support::ChildSetup{
                {"VELLICOR_DOSDEVICES=" + devices.Path().string(),
                 "VELLICOR_CONFIG_HOME=" + config.Path().string(), "VELLICOR_ANNOUNCE_SHOWN=1",
                 "VELLICOR_START_COMMANDS=" + commands, "QT_QPA_PLATFORM=offscreen"},
                work.Path()});
    }
    // Signals the program; its exit status, if it ended within 1 s.
    std::optional<int> EndBy(int signal) {
        const auto sent = Clock::now();
        program->Signal(signal);
        const std::optional<int> status = program->Wait(5s);
        EXPECT_LT(Clock::now() - sent, 1s);
        return status;
    }

    TempDirectory devices{"vellicor-signal-e2e"};
    TempDirectory work{"vellicor-signal-e2e"};
    TempDirectory config{"vellicor-signal-e2e"};
    std::optional<ChildProcess> sim;
    std::optional<ChildProcess> program;
};

TEST_F(TerminationSignals, EndAsAClosedWindowAndWriteWhatWaitedWhileReading) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::filesystem::remove_all(work.Path() / "RevData");
        // A file where the records' directory should be: nothing can be written.
        std::ofstream(work.Path() / "RevData") << "in the way";
        StartSimulator();
        StartProgram("1000=1,1005,1003");
        ASSERT_TRUE(program->WaitForLine(kShown, 15s)) << program->Out() << program->Err();
        std::size_t seen = 0;
        // The first cycle fails to be written; the second reply is on its way.
        const auto firstReply = sim->WaitForLine(" TX 01 04 08", 10s, &seen);
        ASSERT_TRUE(firstReply) << sim->Out();
        ASSERT_TRUE(sim->WaitForLine(" TX 01 04 08", 10s, &seen)) << sim->Out();
        std::filesystem::remove(work.Path() / "RevData");  // the fault cleared

        EXPECT_EQ(EndBy(signal), std::optional<int>(0)) << program->Err();
        const std::u16string log = ReadUtf16Le(work.Path() / "RevData" / "No.1.txt");
        // The records of both requests the transmitter saw: the second one's reply was not
        // complete yet.
        EXPECT_EQ(Count(log, u")SerialPort: COM3; UnitID: 1 \n Tx: 01 04 00 00 00 04 F1 C9 \n"), 2)
            << platform::Utf16ToUtf8(log);
        const std::string replyHex = firstReply->substr(firstReply->find(" TX ") + 4);
        EXPECT_NE(log.find(u" Rx:" + platform::Utf8ToUtf16(replyHex) + u" \n( 2 )"),
                  std::u16string::npos)
            << platform::Utf16ToUtf8(log);
        EXPECT_NE(log.find(u"Rx:\n\n Error: No Response( wait time is over )!\n "),
                  std::u16string::npos);
        const std::string csv = ReadFile(work.Path() / "RevData" / "measurements.csv");
        EXPECT_EQ(csv.rfind("time,port,address,", 0), 0u) << csv;
        EXPECT_EQ(csv.find(",COM3,1,5.93,23.5,6.00,38.50,ok\r\n"), csv.size() - 33) << csv;
        EXPECT_NE(program->Err().find("cannot write"), std::string::npos) << program->Err();
        EXPECT_EQ(program->Err().find("lost"), std::string::npos) << program->Err();

        program.reset();
        sim->Signal(SIGTERM);
        EXPECT_EQ(sim->Wait(5s), std::optional<int>(0));
        sim.reset();
    }
}

TEST_F(TerminationSignals, EndWithAPortOpenAndABoxOrADialogUp) {
    StartSimulator();
    struct Case {
        const char* what;
        const char* commands;
    };
    const Case cases[] = {
        // "读取数据" with an empty Address field: a box, which the start hook waits on.
        {"a box", "1005,1003"},
        // "更改地址": the change-address dialog, run modally.
        {"the change-address dialog", "1000=1,1005,1002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartProgram(c.commands);
        std::this_thread::sleep_for(2s);
        ASSERT_EQ(program->Out().find(kShown), std::string::npos) << "nothing is up";

        EXPECT_EQ(EndBy(SIGTERM), std::optional<int>(0)) << program->Err();
        // What was up was closed first, which let the start hook go on.
        EXPECT_NE(program->Out().find(kShown), std::string::npos) << program->Out();
        program.reset();
    }
}

TEST_F(TerminationSignals, ALastWriteThatFailsSaysHowManyBytesAreLost) {
    std::ofstream(work.Path() / "RevData") << "in the way";
    StartSimulator();
    StartProgram("1000=1,1005,1003");
    ASSERT_TRUE(program->WaitForLine(kShown, 15s)) << program->Out() << program->Err();
    ASSERT_TRUE(sim->WaitForLine(" TX 01 04 08", 10s)) << sim->Out();
    std::this_thread::sleep_for(1500ms);  // the cycle ends and its write fails

    EXPECT_EQ(EndBy(SIGTERM), std::optional<int>(0));
    const std::string err = program->Err();
    EXPECT_NE(err.find("RevData/No.1.txt: 216 bytes of records are lost (Not a directory)"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("RevData/measurements.csv: 62 bytes of records are lost"), std::string::npos)
        << err;
}

}  // namespace
