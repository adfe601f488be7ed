#pragma once
// The communication log goes to RevData/ under the working directory. From a shell that is
// where the operator started the program; the desktop launcher passes --data-dir, which moves
// it into the program's own data directory first.

#include <filesystem>
#include <string>

namespace vellicor {

// ${XDG_DATA_HOME:-$HOME/.local/share}/vellicor on Linux (a relative XDG_DATA_HOME is ignored,
// as the XDG rules say), %LOCALAPPDATA%\Vellicor on Windows.
std::filesystem::path DataDirectory();

// The path in UTF-8, for messages (on Windows path.string() is in the ANSI code page).
std::string PathText(const std::filesystem::path& path);

// Creates the data directory if missing and makes it the working directory. Empty on success,
// otherwise what went wrong.
std::string EnterDataDirectory();

// Empty when the log can be written under `dir` (a file can be created in its RevData/, or in
// `dir` itself while RevData/ does not exist yet); otherwise the reason.
std::string LogDirectoryProblem(const std::filesystem::path& dir);

}  // namespace vellicor
