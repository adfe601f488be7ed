#pragma once
// The few file operations the record files need, behind one interface so that tests can make
// them fail (a full disk, a write cut short) without touching the machine.

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>

class LogFileSystem {
  public:
    virtual ~LogFileSystem() = default;

    // True when the path names anything, a directory, a dangling link or anything else.
    virtual bool Exists(const std::filesystem::path& path) = 0;
    // False when the directory could not be created.
    virtual bool CreateDirectory(const std::filesystem::path& path) = 0;
    // Opens a regular file for appending, creating it when absent and never truncating it: every
    // write goes to the end as it is then, whoever else appends. A symbolic link or anything
    // but a regular file at the name is refused, at once. Returns a descriptor, or -1.
    virtual int OpenForWriting(const std::filesystem::path& path) = 0;
    // OpenForWriting that also says whether the file was made by it. The machine's does both in
    // the one open; this asks Exists first.
    virtual int OpenForAppending(const std::filesystem::path& path, bool& created) {
        created = !Exists(path);
        return OpenForWriting(path);
    }
    // Writes as much of the bytes as the file takes, in one call unless a write comes up short;
    // fewer than size when a write failed.
    virtual std::size_t Write(int file, const char* data, std::size_t size) = 0;
    virtual void Close(int file) = 0;
    // Reads up to size bytes from the start of the file (a regular one, as OpenForWriting
    // takes); the count read, or -1.
    virtual long ReadStart(const std::filesystem::path& path, char* buffer, std::size_t size) = 0;
    // Reads the last bytes of an open file, up to size of them, into the end of buffer; the
    // count read, or -1. `fileSize` gets the file's size. None by default.
    virtual long ReadEnd(int /*file*/, char* /*buffer*/, std::size_t /*size*/,
                         unsigned long long& fileSize) {
        fileSize = 0;
        return 0;
    }
    // Takes a lock that tells the writers of a file from one another and holds none of them
    // back. Returns its descriptor (closed to release it), or -1 when it is held elsewhere
    // (`heldElsewhere`) or cannot be had. None by default.
    virtual int TakeWriterLock(const std::filesystem::path& /*lockFile*/, bool& heldElsewhere) {
        heldElsewhere = false;
        return -1;
    }
    // The system's error number of the last operation that failed.
    virtual int LastError() const { return errno; }
};

// The reason of a failure for the operator: the system's text of an error number, or ours for
// a name that is refused.
std::string FileErrorText(int error);

// The file system the record files write to: the machine's, unless a test has put another in
// place.
LogFileSystem& CurrentLogFileSystem();
// Puts a file system in place of the machine's; null puts the machine's back. Returns the one
// that was in place (null: the machine's). The program's context (app/ProgramContext.h) sets it.
LogFileSystem* SetLogFileSystem(LogFileSystem* fileSystem);
