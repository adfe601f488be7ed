#pragma once
// Where per-user settings live on this system. Each OS has its own file (posix/, win32/).

#include <filesystem>

namespace vellicor {

// The folder for per-user settings: $VELLICOR_CONFIG_HOME when set (tests keep apart so), else
// the system's: ${XDG_CONFIG_HOME:-$HOME/.config} on Linux (a relative XDG_CONFIG_HOME is
// ignored, as the XDG rules say), %APPDATA% on Windows. Empty when none is named.
std::filesystem::path ConfigHome();

}  // namespace vellicor
