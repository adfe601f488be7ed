#pragma once
// The few file operations the record files need, behind one interface so that tests can make
// them fail (a full disk, a write cut short) without touching the machine.

#include <cerrno>
#include <cstddef>
#include <filesystem>

class LogFileSystem {
  public:
    virtual ~LogFileSystem() = default;

    // True when the path names anything, a directory or not.
    virtual bool Exists(const std::filesystem::path& path) = 0;
    // False when the directory could not be created.
    virtual bool CreateDirectory(const std::filesystem::path& path) = 0;
    // Opens a file for writing only, creating it when absent and never truncating it. Returns a
    // descriptor, or -1.
    virtual int OpenForWriting(const std::filesystem::path& path) = 0;
    virtual bool SeekToEnd(int file) = 0;
    // Writes as much of the bytes as the file takes; fewer than size when a write failed.
    virtual std::size_t Write(int file, const char* data, std::size_t size) = 0;
    virtual void Close(int file) = 0;
    // Reads up to size bytes from the start of the file; the count read, or -1.
    virtual long ReadStart(const std::filesystem::path& path, char* buffer, std::size_t size) = 0;
    // The system's error number of the last operation that failed.
    virtual int LastError() const { return errno; }
};

// The file system the record files write to: the machine's, unless a test has put another in
// place.
LogFileSystem& CurrentLogFileSystem();
// Puts a file system in place of the machine's; null puts the machine's back. Returns the one
// that was in place (null: the machine's). The program's context (app/ProgramContext.h) sets it.
LogFileSystem* SetLogFileSystem(LogFileSystem* fileSystem);
