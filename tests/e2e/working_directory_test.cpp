// Where the program vellicor keeps its log: with --data-dir (the desktop entry's way) in its
// XDG data directory, created if missing; otherwise in the working directory, and standard
// error says so at start-up when that cannot be written.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"

namespace {

using namespace std::chrono_literals;
using vellicor::test_support::ChildProcess;
using vellicor::test_support::TempDirectory;

constexpr char kShown[] = "vellicor: main window shown";
constexpr char kUnwritable[] = "cannot be written";

std::vector<std::string> Environment(const std::filesystem::path& devices, int quitAfterMs) {
    return {"VELLICOR_DOSDEVICES=" + devices.string(),
            "VELLICOR_CONFIG_HOME=" + (devices / "config").string(), "VELLICOR_ANNOUNCE_SHOWN=1",
            "VELLICOR_QUIT_AFTER_MS=" + std::to_string(quitAfterMs), "QT_QPA_PLATFORM=offscreen"};
}

TEST(WorkingDirectory, TheDataDirOptionKeepsTheLogInTheXdgDataDirectory) {
    TempDirectory root("vellicor-wd");
    const std::filesystem::path devices = root.Path() / "devices";
    const std::filesystem::path data = root.Path() / "data";
    std::filesystem::create_directories(devices);
    ChildProcess sim(VELLICOR_SIM_PATH, {"--dosdevices", devices.string(), "--port", "1"});
    ASSERT_TRUE(sim.WaitForLine("COM1 ->", 5s)) << sim.Out() << sim.Err();

    std::vector<std::string> env = Environment(devices, 3000);
    env.push_back("XDG_DATA_HOME=" + data.string());
    env.push_back("VELLICOR_START_COMMANDS=1000=1,1005,1003");
    // Started where nothing may be written, as a launcher may start it in /.
    ChildProcess program(VELLICOR_PROGRAM_PATH, {"--data-dir"}, {env, "/proc"});
    ASSERT_TRUE(program.WaitForLine(kShown, 15s)) << program.Out() << program.Err();
    EXPECT_EQ(program.Wait(15s), std::optional<int>(0));
    EXPECT_EQ(program.Err().find(kUnwritable), std::string::npos) << program.Err();
    EXPECT_GT(std::filesystem::file_size(data / "vellicor" / "RevData" / "No.1.txt"), 0u);
}

TEST(WorkingDirectory, AnUnwritableWorkingDirectoryIsReportedAtStartUp) {
    TempDirectory devices("vellicor-wd");
    ChildProcess program(VELLICOR_PROGRAM_PATH, {}, {Environment(devices.Path(), 200), "/proc"});
    ASSERT_TRUE(program.WaitForLine(kShown, 15s)) << program.Out() << program.Err();
    EXPECT_EQ(program.Wait(15s), std::optional<int>(0));
    EXPECT_NE(program.Err().find("vellicor: the working directory /proc cannot be written"),
              std::string::npos)
        << program.Err();
}

}  // namespace
