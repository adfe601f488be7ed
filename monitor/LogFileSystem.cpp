#include "monitor/LogFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

class PosixLogFileSystem : public LogFileSystem {
  public:
    bool Exists(const std::filesystem::path& path) override {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0;
    }

    bool CreateDirectory(const std::filesystem::path& path) override {
        return Succeeded(::mkdir(path.c_str(), 0777) == 0);
    }

    int OpenForWriting(const std::filesystem::path& path) override {
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        Succeeded(file >= 0);
        return file;
    }

    bool SeekToEnd(int file) override { return Succeeded(::lseek(file, 0, SEEK_END) != -1); }

    std::size_t Write(int file, const char* data, std::size_t size) override {
        std::size_t written = 0;
        while (written < size) {
            const ssize_t n = ::write(file, data + written, size - written);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                lastError_ = n < 0 ? errno : ENOSPC;
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        return written;
    }

    void Close(int file) override { ::close(file); }

    long ReadStart(const std::filesystem::path& path, char* buffer, std::size_t size) override {
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (!Succeeded(file >= 0)) {
            return -1;
        }
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(file, buffer + got, size - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                lastError_ = errno;
                ::close(file);
                return -1;
            }
            if (n == 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        ::close(file);
        return static_cast<long>(got);
    }

    int LastError() const override { return lastError_; }

  private:
    // Keeps errno of a failed call: later calls (close) may change errno.
    bool Succeeded(bool ok) {
        if (!ok) {
            lastError_ = errno;
        }
        return ok;
    }

    int lastError_ = 0;
};

PosixLogFileSystem machineFileSystem;
LogFileSystem* installed = nullptr;

}  // namespace

LogFileSystem& CurrentLogFileSystem() {
    return installed != nullptr ? *installed : machineFileSystem;
}

void SetLogFileSystem(LogFileSystem* fileSystem) {
    installed = fileSystem;
}
