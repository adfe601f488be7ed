/*
 * Keeps the publish cursor as a small text file of key=value lines: record, seq and offset.
 * LoadCursor accepts it only when all three are there and the numbers parse to their end.
 * SaveCursor writes a temporary file beside it, syncs that and renames it over the old one, so a
 * reader meets a complete cursor.
 */
#include "service/PublishCursor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vellicor::service {

// Appends to the whole name and keeps the record's extension, so two records that differ only in
// extension get separate cursors.
std::filesystem::path CursorFileFor(const std::filesystem::path& record) {
    std::filesystem::path file = record;
    file += ".published";
    return file;
}

std::optional<PublishCursor> LoadCursor(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // A missing file is normal on a first run: error stays untouched, and the caller tells the
        // two cases apart by that.
        if (errno != ENOENT) {
            error = file.string() + ": " + std::strerror(errno);
        }
        return std::nullopt;
    }
    PublishCursor cursor;
    bool haveSeq = false;
    bool haveOffset = false;
    std::string line;
    while (std::getline(in, line)) {
        // For "seq=42" the key is "seq" and the value "42". Lines without '=' and unknown keys are
        // skipped.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        char* end = nullptr;
        if (key == "record") {
            cursor.recordName = value;
        } else if (key == "seq") {
            cursor.seq = std::strtoull(value.c_str(), &end, 10);
            // The number must fill the whole value: "42" passes, while "42x" and an empty value do
            // not.
            haveSeq = end != value.c_str() && *end == '\0';
        } else if (key == "offset") {
            cursor.offset = std::strtoull(value.c_str(), &end, 10);
            haveOffset = end != value.c_str() && *end == '\0';
        }
    }
    if (!haveSeq || !haveOffset || cursor.recordName.empty()) {
        error = file.string() + ": not a publish cursor";
        return std::nullopt;
    }
    return cursor;
}

bool SaveCursor(const std::filesystem::path& file, const PublishCursor& cursor,
                std::string& error) {
    std::ostringstream text;
    text << "record=" << cursor.recordName << "\nseq=" << cursor.seq << "\noffset=" << cursor.offset
         << "\n";
    const std::string bytes = text.str();
    std::filesystem::path temporary = file;
    // In the same directory, since a rename cannot cross file systems.
    temporary += ".new";
    // O_TRUNC clears what an interrupted save may have left behind.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = temporary.string() + ": " + std::strerror(errno);
        return false;
    }
    // A short write counts as a failure; the rest is not tried again.
    const bool written =
        write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    const int writeError = errno;
    // The new cursor must be whole on disk before it replaces the old one.
    const bool synced = written && fdatasync(fd) == 0;
    close(fd);
    if (!written || !synced) {
        error = temporary.string() + ": " + std::strerror(written ? errno : writeError);
        unlink(temporary.c_str());
        return false;
    }
    // If the rename fails, the old cursor is still in place and only the temporary file is
    // removed.
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        error = file.string() + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace vellicor::service
