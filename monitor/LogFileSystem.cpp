/*
 * Carries out the log file operations through the platform's descriptor calls and holds the one
 * pointer that decides which implementation callers get. The machine's version goes on after
 * interrupted and short reads and writes, and keeps errno at the moment of failure so that
 * LastError still tells the cause after a close. A caller opens a file, passes the descriptor to
 * Write or ReadEnd and hands it back to Close, while ReadStart opens and closes its own. Success
 * does not reset the stored error, so it means something only right after a failed operation.
 */
#include "monitor/LogFileSystem.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/FileCalls.h"

namespace {

using platform::CloseFile;
using platform::MakeDirectory;
using platform::OpenFile;
using platform::PathExists;
using platform::ReadSome;
using platform::WriteSome;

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

    int OpenForAppending(const std::filesystem::path& path, bool& created) override {
        const int file = OpenFile(path, true, &created);
        Succeeded(file >= 0);
        return file;
    }

    std::size_t Write(int file, const char* data, std::size_t size) override {
        std::size_t written = 0;
        while (written < size) {
            const long long n = WriteSome(file, data + written, size - written);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A write that takes no bytes sets no errno, so it is reported as a full disk. Without
            // this exit a result of 0 would repeat the loop forever.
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
                // Stored before CloseFile, which may change errno.
                lastError_ = errno;
                CloseFile(file);
                return -1;
            }
            // End of file before the buffer is full is a normal result: the caller gets the
            // smaller count.
            if (n == 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        CloseFile(file);
        return static_cast<long>(got);
    }

    long ReadEnd(int file, char* buffer, std::size_t size, unsigned long long& fileSize) override {
        const long long length = platform::FileSize(file);
        if (!Succeeded(length >= 0)) {
            return -1;
        }
        fileSize = static_cast<unsigned long long>(length);
        // The bytes read end exactly at buffer + size. With a 4096-byte buffer, a 10000-byte file
        // is read from offset 5904 and fills it; a 100-byte file is read from 0 into buffer +
        // 3996, leaving the front untouched.
        const std::size_t want = fileSize < size ? static_cast<std::size_t>(fileSize) : size;
        char* const into = buffer + (size - want);
        const long long from = length - static_cast<long long>(want);
        std::size_t got = 0;
        while (got < want) {
            const long long n = platform::ReadSomeAt(file, from + static_cast<long long>(got),
                                                     into + got, want - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // End of file counts as failure here: fewer bytes than want means the file became
            // shorter after its size was taken.
            if (!Succeeded(n > 0)) {
                return -1;
            }
            got += static_cast<std::size_t>(n);
        }
        return static_cast<long>(got);
    }

    int TakeWriterLock(const std::filesystem::path& lockFile, bool& heldElsewhere) override {
        heldElsewhere = false;
        const int file = OpenFile(lockFile, true);
        if (file < 0) {
            return -1;
        }
        // The open descriptor stands for the lock, so it stays open on success and is closed on
        // both other outcomes.
        const platform::LockOutcome outcome = platform::TryLockFile(file);
        if (outcome == platform::LockOutcome::Taken) {
            return file;
        }
        heldElsewhere = outcome == platform::LockOutcome::HeldElsewhere;
        CloseFile(file);
        return -1;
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
// Null stands for the machine's file system. The pointer is not owned: whoever installs an object
// keeps it alive until it is replaced.
LogFileSystem* installed = nullptr;

}  // namespace

std::string FileErrorText(int error) {
    switch (error) {
        case platform::kErrorSymbolicLink:
            return "a symbolic link, not followed";
        case platform::kErrorNotRegularFile:
            return "not a regular file";
        default:
            return std::generic_category().message(error);
    }
}

LogFileSystem& CurrentLogFileSystem() {
    return installed != nullptr ? *installed : machineFileSystem;
}

LogFileSystem* SetLogFileSystem(LogFileSystem* fileSystem) {
    return std::exchange(installed, fileSystem);
}
