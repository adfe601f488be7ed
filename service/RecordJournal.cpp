/*
 * Reads CR LF ended CSV lines into numbered rows, starting at a byte offset the caller supplies.
 * The offset and seq passed to ReadAfter belong together: the endOffset and seq of a returned row
 * are the pair with which to continue after it. The descriptor outlives a call and is replaced
 * when the path leads to another device or inode. Splitting, checking and numbering happen per
 * line, so a line that is no reading costs a number but yields no row.
 */
#include "service/RecordJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "monitor/MeasurementRecord.h"
#include "trend/MeasurementCsvReader.h"

namespace vellicor::service {
namespace {

constexpr std::size_t kChunkBytes = std::size_t{64} * 1024;

// Any text other than the two named here counts as BadReply.
MeasurementStatus StatusOf(const std::string& text) {
    if (text == "ok") {
        return MeasurementStatus::Ok;
    }
    return text == "no_response" ? MeasurementStatus::NoResponse : MeasurementStatus::BadReply;
}

// A row as the engine writes it: eight fields, the last one a status it writes.
bool IsReading(const std::vector<std::string>& fields) {
    // Exactly eight fields also makes the fixed indices 0 to 7 in ReadAfter valid.
    if (fields.size() != 8) {
        return false;
    }
    const std::string& status = fields[7];
    return status == "ok" || status == "no_response" || status == "bad_reply";
}

}  // namespace

const std::array<const char*, 4> kJournalValueNames{"p20_bara", "temperature_c", "pressure_bara",
                                                    "density_kg_m3"};

// Goes through a MeasurementRow so that journal rows get the same conversion as live ones; the
// order of `values` matters here.
trend::TrendPoint JournalRow::Point() const {
    MeasurementRow row;
    row.unixMilliseconds = unixMilliseconds;
    row.slaveAddress = address;
    row.p20 = values[0];
    row.temperature = values[1];
    row.pressure = values[2];
    row.density = values[3];
    row.status = StatusOf(status);
    return trend::ToTrendPoint(row);
}

std::filesystem::path RecordJournal::CurrentFile() {
    return MeasurementRecord.file.Path();
}

std::uint64_t RecordJournal::Size() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(file_, error);
    return error ? 0 : size;
}

// Starts with one field, so an empty line gives one empty field, and each comma outside quotes
// adds another.
std::vector<std::string> SplitCsvLine(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // The doubled quote has to be tested before the closing one: "a""b",c gives a"b and c.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

RecordJournal::~RecordJournal() {
    Close();
}

// Closing here makes the next ReadAfter open the new path; the count of skipped rows carries on.
void RecordJournal::SetFile(std::filesystem::path file) {
    Close();
    file_ = std::move(file);
}

void RecordJournal::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

bool RecordJournal::ReadAfter(std::uint64_t offset, std::uint64_t seq, std::size_t maxRows,
                              std::vector<JournalRow>& rows, std::string& error) {
    struct stat named {};
    // Asks by name, not by descriptor, since only the name shows that another file has taken its
    // place.
    if (stat(file_.c_str(), &named) != 0) {
        Close();
        seenSize_ = 0;
        if (offset == 0 && errno == ENOENT) {
            return true;  // nothing recorded yet
        }
        error = file_.string() + ": " + std::strerror(errno);
        return false;
    }
    if (fd_ < 0 || named.st_dev != device_ || named.st_ino != inode_) {
        Close();
        fd_ = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error = file_.string() + ": " + std::strerror(errno);
            return false;
        }
        struct stat opened {};
        if (fstat(fd_, &opened) != 0) {
            error = file_.string() + ": " + std::strerror(errno);
            Close();
            return false;
        }
        // Identity comes from the descriptor: if the file was swapped between stat and open, the
        // next call compares against what is really open.
        device_ = opened.st_dev;
        inode_ = opened.st_ino;
    }
    // This size bounds the whole call; bytes appended meanwhile wait for the next one.
    const auto size = static_cast<std::uint64_t>(named.st_size);
    seenSize_ = size;
    if (size < offset) {
        error = file_.string() + " is shorter than the rows already published";
        return false;
    }
    std::uint64_t base = offset;  // where buffer_ begins in the file
    // An unfinished tail from the last call is dropped and read again, because `offset` ends at a
    // complete row.
    buffer_.clear();
    while (rows.size() < maxRows && base + buffer_.size() < size) {
        const std::size_t had = buffer_.size();
        // With 100000 bytes unread, the first pass asks for 65536 and the second, if the first was
        // filled, for 34464.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, size - base - had));
        buffer_.resize(had + want);
        const ssize_t got = pread(fd_, buffer_.data() + had, want, static_cast<off_t>(base + had));
        if (got < 0) {
            error = file_.string() + ": " + std::strerror(errno);
            return false;
        }
        buffer_.resize(had + static_cast<std::size_t>(got));
        // The file ended before the size seen above, so another pass would gain nothing.
        if (got == 0) {
            break;
        }
        std::size_t start = 0;
        while (rows.size() < maxRows) {
            // A CR LF split between two chunks is not found yet; its CR stays in the buffer and
            // matches once the LF is read.
            const std::size_t end = buffer_.find("\r\n", start);
            if (end == std::string::npos) {
                break;
            }
            const std::string line = buffer_.substr(start, end - start);
            const bool atFileStart = base + start == 0;
            start = end + 2;
            // The header is recognised only at byte 0 and takes no number.
            if (atFileStart && line == trend::kMeasurementCsvHeader) {
                continue;
            }
            const std::vector<std::string> fields = SplitCsvLine(line);
            ++seq;
            if (!IsReading(fields)) {
                // A row cut short (a full disk, closed at the next start) or not the engine's:
                // passed over, its number kept, so the rows after it keep theirs.
                ++skippedRows_;
                continue;
            }
            JournalRow row;
            row.seq = seq;
            // `start` is already past the CR LF: with base 1000 and a first line of 60 bytes it is
            // 62, giving 1062.
            row.endOffset = base + start;
            row.time = fields[0];
            trend::ParseIsoTime(row.time, row.unixMilliseconds);
            row.port = fields[1];
            row.address = std::atoi(fields[2].c_str());
            for (std::size_t v = 0; v < row.values.size(); ++v) {
                row.values[v] = fields[3 + v];
            }
            row.status = fields[7];
            rows.push_back(std::move(row));
        }
        // Only the unfinished line stays. `base` grows by what is erased, so base + buffer_.size()
        // still points at the next unread byte.
        buffer_.erase(0, start);
        base += start;
    }
    return true;
}

}  // namespace vellicor::service
