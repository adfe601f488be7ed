#pragma once
// A file system for the record files that is the machine's, with faults a test switches on and
// off: every operation that changes a file fails with a chosen error number, or the writes are
// cut after a number of bytes. Installed while the object lives; the one it replaced comes back.

#include <cerrno>
#include <cstddef>
#include <filesystem>

#include "monitor/LogFileSystem.h"

namespace vellicor::testing {

class FaultyLogFileSystem : public LogFileSystem {
  public:
    FaultyLogFileSystem() : machine_(CurrentLogFileSystem()), replaced_(SetLogFileSystem(this)) {}
    ~FaultyLogFileSystem() override { SetLogFileSystem(replaced_); }
    FaultyLogFileSystem(const FaultyLogFileSystem&) = delete;
    FaultyLogFileSystem& operator=(const FaultyLogFileSystem&) = delete;

    // Opening fails with this error (0: no fault); only files whose name contains `only`, when
    // set, are affected.
    void FailOpen(int error, const char* only = nullptr) {
        openError_ = error;
        only_ = only;
    }
    // Every write takes at most this many more bytes, then fails with ENOSPC (a full disk).
    void LimitWrites(std::size_t bytes) {
        limited_ = true;
        room_ = bytes;
    }
    // Making a folder fails with this error (0: no fault), as in a folder that is read-only.
    void FailCreateDirectory(int error) { directoryError_ = error; }
    void Clear() {
        directoryError_ = 0;
        openError_ = 0;
        only_ = nullptr;
        limited_ = false;
    }
    int Opens() const { return opens_; }

    bool Exists(const std::filesystem::path& path) override { return machine_.Exists(path); }
    bool CreateDirectory(const std::filesystem::path& path) override {
        if (directoryError_ != 0) {
            error_ = directoryError_;
            return false;
        }
        const bool made = machine_.CreateDirectory(path);
        if (!made) {
            error_ = machine_.LastError();
        }
        return made;
    }
    int OpenForWriting(const std::filesystem::path& path) override {
        ++opens_;
        if (openError_ != 0 &&
            (only_ == nullptr || path.filename().string().find(only_) != std::string::npos)) {
            error_ = openError_;
            return -1;
        }
        return machine_.OpenForWriting(path);
    }
    std::size_t Write(int file, const char* data, std::size_t size) override {
        std::size_t allowed = size;
        if (limited_) {
            allowed = size < room_ ? size : room_;
            room_ -= allowed;
        }
        const std::size_t written = machine_.Write(file, data, allowed);
        if (written < size) {
            error_ = written < allowed ? machine_.LastError() : ENOSPC;
        }
        return written;
    }
    void Close(int file) override { machine_.Close(file); }
    long ReadStart(const std::filesystem::path& path, char* buffer, std::size_t size) override {
        const long got = machine_.ReadStart(path, buffer, size);
        if (got < 0) {
            error_ = machine_.LastError();
        }
        return got;
    }
    long ReadEnd(int file, char* buffer, std::size_t size, unsigned long long& fileSize) override {
        const long got = machine_.ReadEnd(file, buffer, size, fileSize);
        if (got < 0) {
            error_ = machine_.LastError();
        }
        return got;
    }
    int TakeWriterLock(const std::filesystem::path& lockFile, bool& heldElsewhere) override {
        return machine_.TakeWriterLock(lockFile, heldElsewhere);
    }
    int LastError() const override { return error_; }

  private:
    LogFileSystem& machine_;
    LogFileSystem* replaced_;
    int openError_ = 0;
    int directoryError_ = 0;
    const char* only_ = nullptr;
    bool limited_ = false;
    std::size_t room_ = 0;
    int error_ = 0;
    int opens_ = 0;
};

}  // namespace vellicor::testing
