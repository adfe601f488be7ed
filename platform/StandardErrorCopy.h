#pragma once
// A program started from a Windows shortcut has no console: what it says on standard error (a
// port that will not open, a folder that cannot be written, records lost at exit) is copied
// into a UTF-8 text file beside its records as well. On Linux the terminal or the desktop
// session's journal keeps standard error, and these do nothing.

#include <filesystem>

namespace platform {

// The file's name, in the folder of the records.
inline constexpr char kStandardErrorFileName[] = "vellicor-messages.txt";

// From now on standard error is copied; what comes before the file is placed waits in memory.
void StartStandardErrorCopy();
// The copy goes to kStandardErrorFileName in `dir`, appended; where that file cannot be
// written, in `fallback` (created if missing).
void PlaceStandardErrorCopy(const std::filesystem::path& dir,
                            const std::filesystem::path& fallback);
// Everything written to standard error so far is in the file; for the moment before the
// process leaves.
void FinishStandardErrorCopy();

}  // namespace platform
