// Windows: a record file in RevData cannot be a pipe or a device, so a stream opened after the
// check serves; it shares the file with the writer as the C library's streams do.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "trend/ReadOnlyFile.h"

namespace trend {

struct ReadOnlyFile::Handle {
    std::ifstream in;
};

ReadOnlyFile::~ReadOnlyFile() {
    delete handle_;
}

bool ReadOnlyFile::Open(const std::filesystem::path& file, std::string& error) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(file, ec);
    if (!std::filesystem::exists(status)) {
        error = "cannot open: No such file or directory";
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        error = "not a regular file";
        return false;
    }
    errno = 0;
    auto* handle = new Handle{std::ifstream(file, std::ios::binary)};
    const int openError = errno;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (!handle->in || ec) {
        error = std::string("cannot open: ") + (openError != 0 ? std::strerror(openError)
                                                : ec           ? ec.message()
                                                               : "unknown error");
        delete handle;
        return false;
    }
    handle_ = handle;
    size_ = size;
    return true;
}

std::ptrdiff_t ReadOnlyFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t count) {
    std::ifstream& in = handle_->in;
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in) {
        return 0;
    }
    in.read(buffer, static_cast<std::streamsize>(count));
    if (in.bad()) {
        return -1;
    }
    return static_cast<std::ptrdiff_t>(in.gcount());
}

}  // namespace trend
