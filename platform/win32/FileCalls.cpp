#include "platform/FileCalls.h"

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

namespace platform {

// Wide paths, and binary files so that the UTF-16 bytes reach the disk unchanged.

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

}  // namespace platform
