// The Windows program vellicor.exe under Wine, started as an operator starts it: on this
// machine it has no serial port, so it says so in a box first; then the main window shows, the
// start-up hooks act on it, and it ends with exit code 0 when VELLICOR_QUIT_AFTER_MS closes it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/DataFolder.h"
#include "platform/win32/Win32Process.h"
#include "tests/support/TempDirectory.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::win32;

// The build's path of the program as Windows names it: Wine shows the Linux root as drive Z:.
std::u16string ProgramPath() {
    std::u16string path = std::filesystem::path(VELLICOR_PROGRAM).u16string();
    if (!path.empty() && path[0] == u'/') {
        path.insert(0, u"Z:");
    }
    for (char16_t& c : path) {
        if (c == u'/') {
            c = u'\\';
        }
    }
    return path;
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Polls for a window of the program with this title, up to 15 s.
NativeWindow AwaitWindow(ProgramHandle program, const std::u16string& title) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (NativeWindow window = FindProgramWindow(program, title)) {
            return window;
        }
        std::this_thread::sleep_for(20ms);
    }
    return nullptr;
}

TEST(Win32Program, StartsWithoutPortsShowsTheMainWindowAndEndsWhenClosed) {
    vellicor::test_support::TempDirectory work("vellicor-exe");
    _putenv_s("VELLICOR_ANNOUNCE_SHOWN", "1");
    _putenv_s("VELLICOR_START_COMMANDS", "1000=12");
    _putenv_s("VELLICOR_QUIT_AFTER_MS", "1500");
    // The address typed is remembered there, apart from the prefix's %APPDATA%.
    _putenv_s("VELLICOR_CONFIG_HOME", work.Path().string().c_str());
    const std::filesystem::path output = work.Path() / "output.txt";
    std::u16string command = ProgramPath();
    command.insert(command.begin(), u'"');
    command.push_back(u'"');
    ProgramHandle program = StartProgram(command, work.Path().u16string(), output.u16string());
    ASSERT_NE(program, 0u);

    NativeWindow box = AwaitWindow(program, u"Vellicor");
    ASSERT_NE(box, nullptr) << "no box about the missing ports";
    EXPECT_EQ(BoxText(box), u"在HKEY_LOCAL_MACHINE:Hardware\\DeviceMap\\SerialComm里找不到串口!!!");
    CloseBox(box);

    NativeWindow main = AwaitWindow(program, u"密度监测软件V1.50");
    ASSERT_NE(main, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ControlTextOf(main, 1000) != u"12" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(ControlTextOf(main, 1000), u"12") << "the start-up hook typed the address";
    EXPECT_EQ(ControlTextOf(main, 1018), u"0.00");

    EXPECT_EQ(WaitForProgram(program, 15000), 0);
    const std::string printed = ReadAll(output);
    EXPECT_NE(printed.find("vellicor: main window shown"), std::string::npos) << printed;
    EXPECT_FALSE(std::filesystem::exists(work.Path() / "RevData"))
        << "nothing was read, nothing logged";
    EXPECT_FALSE(std::filesystem::exists(work.Path() / "vellicor-messages.txt"))
        << "nothing said, no file";
    EXPECT_NE(ReadAll(work.Path() / "vellicor" / "settings.ini").find("\naddress=12\n"),
              std::string::npos)
        << "the address typed is remembered";
}

// Started as the Start-menu shortcut starts it, the program keeps its records in
// %LOCALAPPDATA%\Vellicor, made if missing, and what it says on standard error goes to a text
// file there too, as a program without a console has nowhere else to say it.
TEST(Win32Program, TheDataDirOptionKeepsRecordsAndMessagesInLocalAppData) {
    vellicor::test_support::TempDirectory work("vellicor-exe");
    const std::filesystem::path data = platform::ProgramDataFolder();
    ASSERT_EQ(data.filename(), "Vellicor");
    std::filesystem::remove_all(data);
    _putenv_s("VELLICOR_ANNOUNCE_SHOWN", "");
    _putenv_s("VELLICOR_START_COMMANDS", "1003");  // 读取数据 is disabled until a port opens
    _putenv_s("VELLICOR_QUIT_AFTER_MS", "1500");
    const std::filesystem::path output = work.Path() / "output.txt";
    std::u16string command = ProgramPath();
    command.insert(command.begin(), u'"');
    command.append(u"\" --data-dir");
    ProgramHandle program = StartProgram(command, work.Path().u16string(), output.u16string());
    ASSERT_NE(program, 0u);
    if (NativeWindow box = AwaitWindow(program, u"Vellicor")) {
        CloseBox(box);
    }
    EXPECT_EQ(WaitForProgram(program, 15000), 0);

    const std::string said = "vellicor: control 1003 cannot be used";
    EXPECT_TRUE(std::filesystem::is_directory(data));
    EXPECT_NE(ReadAll(output).find(said), std::string::npos) << "still on standard error";
    EXPECT_EQ(ReadAll(data / "vellicor-messages.txt"), said + "\r\n");
    EXPECT_FALSE(std::filesystem::exists(work.Path() / "vellicor-messages.txt"));
}

}  // namespace
