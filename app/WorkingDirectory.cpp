/*
 * Finds and enters the program's data directory and tests whether the log can be written. Failed
 * filesystem calls come back as text, with an empty string for success, so the caller can print
 * the reason and go on.
 */
#include "app/WorkingDirectory.h"

#include <system_error>

#include "platform/DataFolder.h"

namespace vellicor {

std::filesystem::path DataDirectory() {
    return platform::ProgramDataFolder();
}

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string EnterDataDirectory() {
    const std::filesystem::path dir = DataDirectory();
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        return "cannot create " + PathText(dir) + " (" + error.message() + ")";
    }
    std::filesystem::current_path(dir, error);
    if (error) {
        return "cannot change to " + PathText(dir) + " (" + error.message() + ")";
    }
    return {};
}

std::string LogDirectoryProblem(const std::filesystem::path& dir) {
    std::error_code error;
    const std::filesystem::path logDir = dir / "RevData";
    if (std::filesystem::is_directory(logDir, error)) {
        return platform::FileCreationProblem(logDir);
    }
    // Reached when RevData is no directory; anything else of that name would keep the directory
    // from being created.
    if (std::filesystem::exists(logDir, error)) {
        return "RevData is not a directory";
    }
    return platform::FileCreationProblem(dir);
}

}  // namespace vellicor
