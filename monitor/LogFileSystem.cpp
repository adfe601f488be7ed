#include "monitor/LogFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// The C runtime's descriptors on both systems. On Windows the paths are wide and the files are
// opened binary, so that the UTF-16 bytes reach the disk unchanged.
#ifdef _WIN32
bool PathExists(const std::filesystem::path& path) {
    struct _stat64 info {};
    return ::_wstat64(path.c_str(), &info) == 0;
}
bool MakeDirectory(const std::filesystem::path& path) {
    return ::_wmkdir(path.c_str()) == 0;
}
int OpenFile(const std::filesystem::path& path, bool forWriting) {
    return forWriting ? ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                                 _S_IREAD | _S_IWRITE)
                      : ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
bool SeekFileEnd(int file) {
    return ::_lseeki64(file, 0, SEEK_END) != -1;
}
long long WriteSome(int file, const char* data, std::size_t size) {
    return ::_write(file, data, static_cast<unsigned>(size));
}
long long ReadSome(int file, char* buffer, std::size_t size) {
    return ::_read(file, buffer, static_cast<unsigned>(size));
}
void CloseFile(int file) {
    ::_close(file);
}
#else
bool PathExists(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}
bool MakeDirectory(const std::filesystem::path& path) {
    return ::mkdir(path.c_str(), 0777) == 0;
}
int OpenFile(const std::filesystem::path& path, bool forWriting) {
    return forWriting ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666)
                      : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}
bool SeekFileEnd(int file) {
    return ::lseek(file, 0, SEEK_END) != -1;
}
long long WriteSome(int file, const char* data, std::size_t size) {
    return ::write(file, data, size);
}
long long ReadSome(int file, char* buffer, std::size_t size) {
    return ::read(file, buffer, size);
}
void CloseFile(int file) {
    ::close(file);
}
#endif

class MachineLogFileSystem : public LogFileSystem {
  public:
    bool Exists(const std::filesystem::path& path) override { return PathExists(path); }

    bool CreateDirectory(const std::filesystem::path& path) override {
        return Succeeded(MakeDirectory(path));
    }

    int OpenForWriting(const std::filesystem::path& path) override {
        const int file = OpenFile(path, true);
        Succeeded(file >= 0);
        return file;
    }

    bool SeekToEnd(int file) override { return Succeeded(SeekFileEnd(file)); }

    std::size_t Write(int file, const char* data, std::size_t size) override {
        std::size_t written = 0;
        while (written < size) {
            const long long n = WriteSome(file, data + written, size - written);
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

    void Close(int file) override { CloseFile(file); }

    long ReadStart(const std::filesystem::path& path, char* buffer, std::size_t size) override {
        const int file = OpenFile(path, false);
        if (!Succeeded(file >= 0)) {
            return -1;
        }
        std::size_t got = 0;
        while (got < size) {
            const long long n = ReadSome(file, buffer + got, size - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                lastError_ = errno;
                CloseFile(file);
                return -1;
            }
            if (n == 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        CloseFile(file);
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

MachineLogFileSystem machineFileSystem;
LogFileSystem* installed = nullptr;

}  // namespace

LogFileSystem& CurrentLogFileSystem() {
    return installed != nullptr ? *installed : machineFileSystem;
}

void SetLogFileSystem(LogFileSystem* fileSystem) {
    installed = fileSystem;
}
