#pragma once
// The measurement record read as the journal of what is to be published: its rows after a byte
// offset, each with its position in the file. The one place that knows the record's layout on
// the service's side; it reads the file the monitor's record writer keeps.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "trend/TrendPoint.h"

namespace vellicor::service {

struct JournalRow {
    std::uint64_t seq = 0;        // 1 for the first row after the header
    std::uint64_t endOffset = 0;  // the byte after its CR LF
    std::string time;             // as written: local time with offset
    std::int64_t unixMilliseconds = 0;
    std::string port;  // "COM5"
    int address = 0;
    std::array<std::string, 4> values;  // p20, temperature, pressure, density; empty: none
    std::string status;                 // ok, no_response, bad_reply

    trend::TrendPoint Point() const;
};

// The column names of the values, in the order of JournalRow::values.
extern const std::array<const char*, 4> kJournalValueNames;

// The file stays open between reads, so a read of new rows costs a stat of the name and one read
// of what was appended; it is opened again when the name comes to mean another file.
class RecordJournal {
  public:
    // The measurement record the engine writes to now, relative to the current directory.
    static std::filesystem::path CurrentFile();

    explicit RecordJournal(std::filesystem::path file) : file_(std::move(file)) {}
    ~RecordJournal();
    RecordJournal(const RecordJournal&) = delete;
    RecordJournal& operator=(const RecordJournal&) = delete;
    const std::filesystem::path& File() const { return file_; }
    // Reads another file from now on.
    void SetFile(std::filesystem::path file);

    // Appends to `rows` the complete rows after `offset` (0: the file's start, header and lines
    // that are no reading skipped), at most maxRows; `seq` is the position of the row that ends at
    // `offset`. A row without its line end yet is left for later. False, with the reason, when the
    // file cannot be read or is shorter than `offset`.
    bool ReadAfter(std::uint64_t offset, std::uint64_t seq, std::size_t maxRows,
                   std::vector<JournalRow>& rows, std::string& error);

    // The size of the file, 0 when it is missing.
    std::uint64_t Size() const;
    // The size the file had at the last ReadAfter, without a look at it now.
    std::uint64_t SeenSize() const { return seenSize_; }
    // Lines passed over so far that are no reading (a row cut short): each keeps its number.
    std::uint64_t SkippedRows() const { return skippedRows_; }

  private:
    void Close();

    std::filesystem::path file_;
    int fd_ = -1;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    std::uint64_t seenSize_ = 0;
    std::string buffer_;  // bytes read and not yet taken as rows, kept between reads
    std::uint64_t skippedRows_ = 0;
};

// One CSV line (without CR LF) split into its fields, RFC 4180 quotes undone.
std::vector<std::string> SplitCsvLine(const std::string& line);

}  // namespace vellicor::service
