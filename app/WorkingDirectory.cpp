#include "app/WorkingDirectory.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace vellicor {
namespace {

std::filesystem::path HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
#ifdef _WIN32
    if (const char* profile = std::getenv("USERPROFILE"); profile != nullptr && *profile != '\0') {
        return profile;
    }
    return ".";
#else
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
#endif
}

// A file made and removed at once: the only sure test, since permission bits say nothing for
// root or on a read-only file system.
std::string CreateProbe(const std::filesystem::path& dir) {
#ifdef _WIN32
    // No mkstemp in the Windows runtime: a name of this process, created exclusively.
    const std::filesystem::path name =
        dir / (".vellicor-write-test-" + std::to_string(::_getpid()));
    const int fd =
        ::_wopen(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return std::strerror(errno);
    }
    ::_close(fd);
    ::_wunlink(name.c_str());
    return {};
#else
    std::string name = (dir / ".vellicor-write-test-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        return std::strerror(errno);
    }
    close(fd);
    unlink(name.c_str());
    return {};
#endif
}

}  // namespace

std::filesystem::path DataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::filesystem::path base = xdg != nullptr && xdg[0] == '/'
                                           ? std::filesystem::path(xdg)
                                           : HomeDirectory() / ".local" / "share";
    return base / "vellicor";
}

std::string EnterDataDirectory() {
    const std::filesystem::path dir = DataDirectory();
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        return "cannot create " + dir.string() + " (" + error.message() + ")";
    }
    std::filesystem::current_path(dir, error);
    if (error) {
        return "cannot change to " + dir.string() + " (" + error.message() + ")";
    }
    return {};
}

std::string LogDirectoryProblem(const std::filesystem::path& dir) {
    std::error_code error;
    const std::filesystem::path logDir = dir / "RevData";
    if (std::filesystem::is_directory(logDir, error)) {
        return CreateProbe(logDir);
    }
    if (std::filesystem::exists(logDir, error)) {
        return "RevData is not a directory";
    }
    return CreateProbe(dir);
}

}  // namespace vellicor
