// POSIX: opened with O_NONBLOCK, so that a FIFO without a writer cannot hold the opening, and
// checked with fstat on the descriptor itself; positioned reads, so a shrinking file reads short.

#include "trend/ReadOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trend {

struct ReadOnlyFile::Handle {
    int fd;
};

ReadOnlyFile::~ReadOnlyFile() {
    if (handle_ != nullptr) {
        ::close(handle_->fd);
        delete handle_;
    }
}

bool ReadOnlyFile::Open(const std::filesystem::path& file, std::string& error) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "not a regular file";
        ::close(fd);
        return false;
    }
    handle_ = new Handle{fd};
    size_ = static_cast<std::uint64_t>(info.st_size);
    return true;
}

std::ptrdiff_t ReadOnlyFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(handle_->fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::ptrdiff_t>(done);
}

}  // namespace trend
