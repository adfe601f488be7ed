/*
 * Picks the user's data folder from the environment, and learns whether a folder takes new files
 * by making one and removing it.
 */
#include "platform/DataFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

std::filesystem::path HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

}  // namespace

std::filesystem::path ProgramDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is passed over like an unset one; HOME=/home/u then gives
    // /home/u/.local/share/vellicor.
    const std::filesystem::path base = xdg != nullptr && xdg[0] == '/'
                                           ? std::filesystem::path(xdg)
                                           : HomeDirectory() / ".local" / "share";
    return base / "vellicor";
}

std::string FileCreationProblem(const std::filesystem::path& dir) {
    std::string name = (dir / ".vellicor-write-test-XXXXXX").string();
    // mkstemp replaces the six X's in place, so name holds the real path for unlink.
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        return std::strerror(errno);
    }
    close(fd);
    unlink(name.c_str());
    return {};
}

}  // namespace platform
