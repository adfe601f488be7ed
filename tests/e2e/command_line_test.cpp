// The program's options: read before any window system starts, so --help, --version and a bad
// option work without a display; --port, --address and --read start the reading as a desktop
// shortcut or a kiosk session asks.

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

TEST(CommandLine, AnswersWithoutADisplay) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string out;  // the start of standard output
        std::string err;
    } cases[] = {
        {{"--help"}, 0, "Usage: vellicor [OPTION]...", ""},
        {{"-h"}, 0, "Usage: vellicor [OPTION]...", ""},
        {{"--version"}, 0, "vellicor 1.50\n", ""},
        {{"--frobnicate"}, 2, "", "vellicor: unknown option '--frobnicate' (try --help)\n"},
        {{"--port", "COM1", "--address", "300"},
         2,
         "",
         "vellicor: --address wants a slave address from 1 to 247, not '300'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // A display the program would need and cannot have: Qt would abort with its plugin
        // error had the options not been read first.
        ChildProcess program(VELLICOR_PROGRAM_PATH, c.args,
                             {{"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"}, {}});
        EXPECT_EQ(program.Wait(15s), std::optional<int>(c.exitCode));
        EXPECT_EQ(program.Out().substr(0, c.out.size()), c.out);
        EXPECT_EQ(program.Err(), c.err);
    }
}

TEST(CommandLine, PortAddressAndReadStartTheReading) {
    TempDirectory root("vellicor-cli");
    const std::filesystem::path devices = root.Path() / "devices";
    std::filesystem::create_directories(devices);
    ChildProcess sim(VELLICOR_SIM_PATH,
                     {"--dosdevices", devices.string(), "--port", "4", "--address", "9"});
    ASSERT_TRUE(sim.WaitForLine("COM4 ->", 5s)) << sim.Out() << sim.Err();
    // A second port listed first, which must not be the one opened.
    std::filesystem::create_symlink("/dev/null", devices / "com1");

    ChildProcess program(VELLICOR_PROGRAM_PATH, {"--port", "COM4", "--address", "9", "--read"},
                         {{"VELLICOR_DOSDEVICES=" + devices.string(),
                           "VELLICOR_CONFIG_HOME=" + (root.Path() / "config").string(),
                           "VELLICOR_QUIT_AFTER_MS=2500", "QT_QPA_PLATFORM=offscreen"},
                          root.Path()});
    EXPECT_EQ(program.Wait(20s), std::optional<int>(0)) << program.Err();
    // The simulator heard the read request of slave 9 and answered it.
    EXPECT_TRUE(sim.WaitForLine("09 04 00 00 00 04", 1s)) << sim.Out();
    EXPECT_GT(std::filesystem::file_size(root.Path() / "RevData" / "No.1.txt"), 0u);
    // Nothing chosen in the window, so nothing remembered.
    EXPECT_FALSE(std::filesystem::exists(root.Path() / "config"));
}

}  // namespace
