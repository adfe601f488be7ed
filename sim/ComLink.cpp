/*
 * Chooses the directory that holds the simulator's device link and keeps one symlink there for as
 * long as a ComLink object lives. The directory comes from an option or from environment values
 * handed over in a struct, so the choice itself reads no global state. The constructor creates the
 * directory, checks what already holds the name and then renames a finished link into place; the
 * destructor removes that link only while it still has the same target.
 */
#include "sim/ComLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace vellicor::sim {
namespace fs = std::filesystem;
namespace {

bool IsSet(const char* value) {
    return value != nullptr && *value != '\0';
}

std::string Quoted(const fs::path& path) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "'" + string.
    std::string quoted(1, '\'');
    quoted += path.string();
    quoted += '\'';
    return quoted;
}

// Gives an empty optional when the path is absent or is not a symlink. Such a result equals no
// target, so callers can compare it directly.
std::optional<fs::path> ReadLink(const fs::path& link) {
    std::error_code ec;
    fs::path target = fs::read_symlink(link, ec);
    if (ec) {
        return std::nullopt;
    }
    return target;
}

}  // namespace

DevicesEnvironment CurrentDevicesEnvironment() {
    return {std::getenv("VELLICOR_DOSDEVICES"), std::getenv("XDG_CONFIG_HOME"),
            std::getenv("HOME")};
}

fs::path ResolveDevicesDirectory(const std::optional<std::string>& option,
                                 const DevicesEnvironment& env) {
    if (option) {
        return *option;
    }
    if (IsSet(env.vellicorDosdevices)) {
        return env.vellicorDosdevices;
    }
    if (IsSet(env.xdgConfigHome)) {
        return fs::path(env.xdgConfigHome) / "vellicor" / "dosdevices";
    }
    if (IsSet(env.home)) {
        return fs::path(env.home) / ".config" / "vellicor" / "dosdevices";
    }
    throw std::runtime_error(
        "cannot tell the devices directory: HOME is not set (use --dosdevices DIR)");
}

ComLink::ComLink(const fs::path& directory, int comNumber, const fs::path& target, bool force)
    : target_(target) {
    std::error_code ec;
    // Made absolute so that the destructor still finds the link after a change of working
    // directory.
    const fs::path dir = fs::absolute(directory, ec);
    // The comma makes ec the test: create_directories also returns false for a directory that
    // already exists.
    if (ec || (fs::create_directories(dir, ec), ec)) {
        throw std::runtime_error("cannot create the devices directory " + Quoted(directory) + ": " +
                                 ec.message());
    }
    link_ = dir / ("com" + std::to_string(comNumber));

    struct stat entry {};
    if (lstat(link_.c_str(), &entry) == 0) {
        if (!S_ISLNK(entry.st_mode)) {
            throw std::runtime_error(Quoted(link_) + " exists and is not a symbolic link; " +
                                     "not replacing it");
        }
        const auto old = ReadLink(link_);
        struct stat device {};
        // lstat above looked at the link itself; stat follows it and fails when the link dangles.
        const bool live = stat(link_.c_str(), &device) == 0;
        if (live && old != target && !force) {
            throw std::runtime_error(Quoted(link_) + " already points to the live device " +
                                     Quoted(old.value_or("?")) + " (use --force to replace it)");
        }
    } else if (errno != ENOENT) {
        throw std::runtime_error("cannot check " + Quoted(link_) + ": " + std::strerror(errno));
    }

    // Link under a private name, then rename: the monitor never sees a half-made entry.
    const fs::path temporary =
        dir / (".com" + std::to_string(comNumber) + ".tmp." + std::to_string(getpid()));
    // A leftover of the same name would make symlink fail with EEXIST.
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0 ||
        rename(temporary.c_str(), link_.c_str()) != 0) {
        // Saved because unlink may change errno.
        const int error = errno;
        unlink(temporary.c_str());
        throw std::runtime_error("cannot create the link " + Quoted(link_) + ": " +
                                 std::strerror(error));
    }
}

ComLink::~ComLink() {
    if (ReadLink(link_) == target_) {
        unlink(link_.c_str());
    }
}

}  // namespace vellicor::sim
