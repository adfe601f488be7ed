/*
 * Picks the base directory for configuration from the first source that yields one: two
 * environment variables, then the home directory, then the user database. An empty path means that
 * none did.
 */
#include "app/ConfigHome.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace vellicor {

std::filesystem::path ConfigHome() {
    if (const char* own = std::getenv("VELLICOR_CONFIG_HOME"); own != nullptr && *own != '\0') {
        return own;
    }
    // Only an absolute path counts; a relative one falls through.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home) / ".config";
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return std::filesystem::path(entry->pw_dir) / ".config";
    }
    return {};
}

}  // namespace vellicor
