#pragma once
// The C runtime's file calls the record files need, one implementation per system
// (posix/FileCalls.cpp, win32/FileCalls.cpp). Descriptors are the runtime's int ones on both;
// failures leave the reason in errno.

#include <cstddef>
#include <filesystem>

namespace platform {

// True when the path names anything, a directory or not.
bool PathExists(const std::filesystem::path& path);
// True when the directory was created.
bool MakeDirectory(const std::filesystem::path& path);
// For writing: write only, created when absent, never truncated. Otherwise read only. Binary,
// not inherited by child processes. A descriptor, or -1.
int OpenFile(const std::filesystem::path& path, bool forWriting);
bool SeekFileEnd(int file);
// One write or read call: the count moved, 0, or -1.
long long WriteSome(int file, const char* data, std::size_t size);
long long ReadSome(int file, char* buffer, std::size_t size);
void CloseFile(int file);

}  // namespace platform
