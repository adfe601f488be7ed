#include "platform/FileCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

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

}  // namespace platform
