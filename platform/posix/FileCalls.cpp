#include "platform/FileCalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// Why a name could not be opened, when it is a link or not a regular file; otherwise the
// error the open met.
int RefusalReason(const std::filesystem::path& path, int error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return error;
    }
    if (S_ISLNK(info.st_mode)) {
        return kErrorSymbolicLink;
    }
    return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) ? error : kErrorNotRegularFile;
}

}  // namespace

bool PathExists(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool MakeDirectory(const std::filesystem::path& path) {
    return ::mkdir(path.c_str(), 0777) == 0;
}

int OpenFile(const std::filesystem::path& path, bool forWriting, bool* created) {
    // Not blocking: a FIFO would wait for its other end in open itself. The flag stays on the
    // regular file this returns, where it changes nothing; clearing it would cost two calls an
    // open, and the record files are opened for every write.
    constexpr int kSafe = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int file = -1;
    bool made = false;
    if (forWriting) {
        // The existing file first, so that one call opens it and the caller learns whether it
        // was made; made with O_EXCL only when absent (a file made meanwhile is opened then).
        for (int attempt = 0; attempt < 3 && file < 0; ++attempt) {
            file = ::open(path.c_str(), O_RDWR | O_APPEND | kSafe);
            if (file < 0 && errno == EACCES) {
                // A file we may write but not read: appended to all the same, its end not
                // looked at.
                file = ::open(path.c_str(), O_WRONLY | O_APPEND | kSafe);
            }
            if (file >= 0 || errno != ENOENT) {
                break;
            }
            file = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | kSafe, 0666);
            made = file >= 0;
            if (file < 0 && errno != EEXIST) {
                break;
            }
        }
    } else {
        file = ::open(path.c_str(), O_RDONLY | kSafe);
    }
    if (file < 0) {
        errno = RefusalReason(path, errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : kErrorNotRegularFile;
        ::close(file);
        errno = error;
        return -1;
    }
    if (created != nullptr) {
        *created = made;
    }
    return file;
}

long long WriteSome(int file, const char* data, std::size_t size) {
    return ::write(file, data, size);
}

long long ReadSome(int file, char* buffer, std::size_t size) {
    return ::read(file, buffer, size);
}

long long ReadSomeAt(int file, long long offset, char* buffer, std::size_t size) {
    return ::pread(file, buffer, size, static_cast<off_t>(offset));
}

long long FileSize(int file) {
    struct stat info {};
    return ::fstat(file, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

LockOutcome TryLockFile(int file) {
    if (::flock(file, LOCK_EX | LOCK_NB) == 0) {
        return LockOutcome::Taken;
    }
    return errno == EWOULDBLOCK ? LockOutcome::HeldElsewhere : LockOutcome::Failed;
}

void CloseFile(int file) {
    ::close(file);
}

}  // namespace platform
