// The program vellicor: the application object and the backend's entry point (Qt; Win32 in the
// Windows build).
//
// Besides the backend's own hooks (VELLICOR_SCREENSHOT, VELLICOR_QUIT_AFTER_MS, see
// platform/qt/QtPlatform.h; the Win32 backend has VELLICOR_QUIT_AFTER_MS too, see
// platform/win32/Win32Platform.h), end-to-end runs and benchmarks on the offscreen platform and
// under Wine drive the program with VELLICOR_START_COMMANDS and VELLICOR_ANNOUNCE_SHOWN (see
// app/StartCommands.h), and:
//   VELLICOR_ACCESSIBLE_IDS=1       each window's and control's accessible description is its
//                                   decimal id, so that test tools find controls through
//                                   AT-SPI; otherwise they carry no description
//
// Options (app/CommandLine.h, vellicor --help): --data-dir [DIR] runs in DIR, or without it in
// ${XDG_DATA_HOME:-~/.local/share}/vellicor (on Windows %LOCALAPPDATA%\Vellicor; created if
// missing), so the log RevData/No.1.txt lands there; the desktop entry and the Start-menu
// shortcut start the program so. Without it the working directory is where the program was
// started. Either way standard error says so at start-up when the log cannot be written there.
// --port COMn --address N fill in the fields, --read then opens the port and starts reading.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/CommandLine.h"
#include "app/ProgramContext.h"
#include "app/StartCommands.h"
#include "app/VellicorApp.h"
#include "app/WorkingDirectory.h"
#include "monitor/MeasurementRecord.h"
#include "platform/StandardErrorCopy.h"
#ifdef _WIN32
#include "platform/win32/Win32Platform.h"
#include "trend/win32/Win32TrendSession.h"
using TrendSession = trend::Win32TrendSession;
#else
#include "platform/qt/QtPlatform.h"
#include "trend/qt/TrendSession.h"
using TrendSession = trend::TrendSession;
#endif

CVellicorApp theApp;

namespace {

// Reads the options before Qt starts: --help, --version and a bad option end the program here,
// without a display. Leaves Qt's own options in argv.
vellicor::CommandLine ReadCommandLine(int& argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    vellicor::CommandLine line = vellicor::ParseCommandLine(args);
    if (!line.error.empty()) {
        std::fprintf(stderr, "vellicor: %s\n", line.error.c_str());
        std::exit(2);
    }
    if (line.help || line.version) {
        const std::string text =
            line.help ? std::string(vellicor::CommandLineUsage()) : vellicor::VersionText();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::exit(0);
    }
    int kept = 1;
    for (const std::size_t index : line.qtArguments) {
        argv[kept++] = argv[index + 1];
    }
    argc = kept;
    argv[argc] = nullptr;
    return line;
}

// --data-dir DIR: DIR, created if missing, becomes the working directory.
std::string EnterDirectory(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        return "cannot create " + vellicor::PathText(dir) + " (" + error.message() + ")";
    }
    std::filesystem::current_path(dir, error);
    if (error) {
        return "cannot change to " + vellicor::PathText(dir) + " (" + error.message() + ")";
    }
    return {};
}

// Acts on --data-dir; then checks that the log can be written.
void PrepareWorkingDirectory(const vellicor::CommandLine& line) {
    if (line.dataDir) {
        const std::string problem = line.dataDirPath.empty() ? vellicor::EnterDataDirectory()
                                                             : EnterDirectory(line.dataDirPath);
        if (!problem.empty()) {
            std::fprintf(stderr, "vellicor: %s\n", problem.c_str());
        }
    }
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    platform::PlaceStandardErrorCopy(here, vellicor::DataDirectory());
    if (const std::string problem = vellicor::LogDirectoryProblem(here); !problem.empty()) {
        std::fprintf(stderr,
                     "vellicor: the working directory %s cannot be written (%s): the records "
                     "under RevData/ wait in memory until it can\n",
                     vellicor::PathText(here).c_str(), problem.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
    // The time zone is read once: without TZ the C library looks at /etc/localtime again at
    // every conversion of a time, the clock's included.
    setenv("TZ", ":/etc/localtime", 0);
#endif
    const vellicor::CommandLine line = ReadCommandLine(argc, argv);
    platform::StartStandardErrorCopy();
    PrepareWorkingDirectory(line);
    theApp.commandLineChoices = line.choices;
    theApp.settings = vellicor::OperatorSettingsFile(vellicor::OperatorSettingsPath());
    // --read presses the buttons as the operator would, before the hooks' own commands.
    vellicor::StartOperatorScript(vellicor::ReadStartCommands(line));
    // The trend window of the system menu, told of every row of the measurement record.
    // RunApplication never returns, so the session and the context live as long as the program.
    TrendSession trendSession(MeasurementFileFormat.directory);
    const vellicor::ProgramContext context(
        {.protocol = &theApp,
         .trendWindow = trend::TrendWindowOpenerFor(trendSession),
         .measurementListeners = {&trendSession}});
#ifdef _WIN32
    platform::win32::RunApplication(argc, argv);
#else
    // As the desktop entry org.vellicor.Vellicor.desktop names it (StartupWMClass).
    platform::qt::SetDesktopIdentity("vellicor", "org.vellicor.Vellicor");
    platform::qt::RunApplication(argc, argv);
#endif
}
