#pragma once
// The program's options, read before the window system starts, so that --help, --version and a
// bad option need no display.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/OperatorSettings.h"

namespace vellicor {

struct CommandLine {
    bool help = false;
    bool version = false;
    bool dataDir = false;     // --data-dir
    std::string dataDirPath;  // its DIR; empty: the program's data directory
    OperatorChoices choices;  // --port COMn, --address N
    bool read = false;        // --read: open the port and start reading once the window is up
    // Indices into the arguments of those left to Qt (options with one dash and their values).
    std::vector<std::size_t> qtArguments;
    std::string error;  // a bad option: the one line to print before leaving with exit code 2
};

// `args` without the program's name.
CommandLine ParseCommandLine(std::span<const std::string_view> args);

std::string_view CommandLineUsage();
std::string VersionText();

// The start commands (in the syntax of VELLICOR_START_COMMANDS) that carry out --read: press
// "打开", then "读取数据". Empty without --read.
std::string ReadStartCommands(const CommandLine& line);

}  // namespace vellicor
