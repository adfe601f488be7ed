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
        return ::mkdir(path.c_str(), 0777) == 0;
    }

    int OpenForWriting(const std::filesystem::path& path) override {
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    }

    bool SeekToEnd(int file) override { return ::lseek(file, 0, SEEK_END) != -1; }

    std::size_t Write(int file, const char* data, std::size_t size) override {
        std::size_t written = 0;
        while (written < size) {
            const ssize_t n = ::write(file, data + written, size - written);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        return written;
    }

    void Close(int file) override { ::close(file); }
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
