#pragma once
// Reads the measurement record (RevData/measurements.csv and the files beside it, in the format
// of monitor/MeasurementFormat.h) into trend points. A row that is not well-formed is skipped and
// counted; it never ends the reading. Only the span asked for is kept: the files are read from
// their ends backwards, a block at a time, so memory follows the rows kept, not the files.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "trend/TrendPoint.h"

namespace trend {

inline constexpr std::string_view kMeasurementCsvHeader = measurement::kHeader;

// The points of a text in file order, at full precision; error: why the text gave nothing
// (empty, another header), or empty.
using CsvReadResult = measurement::ParseResult;

// Points of the rows at or after sinceUnixMilliseconds.
inline CsvReadResult ParseMeasurementCsv(std::string_view text,
                                         std::int64_t sinceUnixMilliseconds) {
    return measurement::ParseRecord(text, sinceUnixMilliseconds);
}

// How a file is read; the defaults serve the program.
struct RecordReadOptions {
    std::size_t blockBytes = std::size_t{1} << 20;
    // Asked between blocks; true ends the reading early (the window was closed).
    const std::atomic<bool>* cancel = nullptr;
    // For tests: called after each block is read, with the block's offset.
    std::function<void(std::uint64_t offset)> afterBlock;
};

template <typename P>
struct BasicRecordReadResult {
    std::vector<P> points;  // in time order
    std::size_t skippedRows = 0;
    std::vector<std::string> notes;  // one line per file that could not be read, or only in part
};
// At full precision (the service), and as the trend window keeps points.
using RecordReadResult = BasicRecordReadResult<TrendPoint>;
using ChartReadResult = BasicRecordReadResult<ChartPoint>;

// The rows dated in [since, until] of one file; rows dated after `until` are counted as bad
// (without it, none is).
// Reading backwards ends at the first block that holds rows before `since` and none after it,
// so a clock set back by up to a block's rows (hours) still reads whole.
RecordReadResult ReadMeasurementCsv(
    const std::filesystem::path& file, std::int64_t sinceUnixMilliseconds,
    std::int64_t untilUnixMilliseconds = std::numeric_limits<std::int64_t>::max(),
    const RecordReadOptions& options = {});

// The record files of a directory: measurements.csv, then measurements-2.csv, -3, ... as long as
// they exist (a file with another header gives nothing), merged into time order.
ChartReadResult ReadMeasurementRecords(const std::filesystem::path& directory,
                                       std::int64_t sinceUnixMilliseconds,
                                       std::int64_t untilUnixMilliseconds,
                                       const RecordReadOptions& options = {});

// "2026-12-22T19:35:00.123+01:00" (also "Z", "+0100", no fraction) as milliseconds since 1970
// UTC; false when the text is not such a time.
using measurement::ParseIsoTime;

}  // namespace trend
