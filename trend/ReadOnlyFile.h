#pragma once
// A regular file opened for reading at any offset, for the record's reader. Opening never
// blocks and refuses what is not a regular file (a FIFO or a device named like a record file);
// a link to a regular file is read. ReadOnlyFile.cpp for POSIX, ReadOnlyFileWin32.cpp for
// Windows.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace trend {

class ReadOnlyFile {
  public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // False with the reason ("cannot open: No such file or directory", "not a regular file").
    bool Open(const std::filesystem::path& file, std::string& error);
    // The size when it was opened.
    std::uint64_t Size() const { return size_; }
    // Up to `count` bytes at `offset`: fewer where the file ends (it may have shrunk since it was
    // opened), -1 on a read error.
    std::ptrdiff_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count);

  private:
    struct Handle;
    Handle* handle_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace trend
