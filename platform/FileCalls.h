#pragma once
// The C runtime's file calls the record files need, one implementation per system
// (posix/FileCalls.cpp, win32/FileCalls.cpp). Descriptors are the runtime's int ones on both;
// failures leave the reason in errno.

#include <cstddef>
#include <filesystem>

namespace platform {

// Reasons of our own beside the system's error numbers, for names that are refused.
inline constexpr int kErrorSymbolicLink = 0x10001;    // a symbolic link (reparse point)
inline constexpr int kErrorNotRegularFile = 0x10002;  // a FIFO, a device, a directory

// True when the path names anything, a directory, a dangling link or anything else.
bool PathExists(const std::filesystem::path& path);
// True when the directory was created.
bool MakeDirectory(const std::filesystem::path& path);
// Opens a regular file only: a symbolic link as the last name, or anything else that is not a
// regular file, is refused (kErrorSymbolicLink, kErrorNotRegularFile) without waiting for a
// reader or writer at its far end; folders on the way may be links. For writing: created when
// absent, never truncated, every write going to the end as one piece (appending), readable
// too; `created`, when given, says whether this call made it. Otherwise read only. Binary, not
// inherited by child processes. A descriptor, or -1.
int OpenFile(const std::filesystem::path& path, bool forWriting, bool* created = nullptr);
// One write or read call: the count moved, 0, or -1.
long long WriteSome(int file, const char* data, std::size_t size);
long long ReadSome(int file, char* buffer, std::size_t size);
// One read at an offset, leaving the file's position alone: the count read, 0, or -1.
long long ReadSomeAt(int file, long long offset, char* buffer, std::size_t size);
// The size of an open file, or -1.
long long FileSize(int file);
// An exclusive lock of the whole file, advisory: nothing else is held back by it. Released when
// the descriptor is closed.
enum class LockOutcome { Taken, HeldElsewhere, Failed };
LockOutcome TryLockFile(int file);
void CloseFile(int file);

}  // namespace platform
