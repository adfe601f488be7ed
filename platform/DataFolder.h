#pragma once
// Where this user's data of the program goes, and whether a folder takes new files: the
// systems' own conventions and calls, one file per system (posix/, win32/).

#include <filesystem>
#include <string>

namespace platform {

// Linux: ${XDG_DATA_HOME:-$HOME/.local/share}/vellicor (a relative XDG_DATA_HOME is ignored, as
// the XDG rules say). Windows: %LOCALAPPDATA%\Vellicor, the per-user folder that is neither
// roamed nor virtualised.
std::filesystem::path ProgramDataFolder();

// Creates a file in `dir` and removes it again: empty when that works, otherwise the system's
// reason. The only sure test, since permission bits say nothing for root, on a read-only file
// system or under Windows' access lists.
std::string FileCreationProblem(const std::filesystem::path& dir);

}  // namespace platform
