#pragma once
// Reads the measurement record (RevData/measurements.csv and the files beside it, in the format
// of monitor/MeasurementFormat.h) into trend points. A row that is not well-formed is skipped and
// counted; it never ends the reading. Plain file reads, so it serves every build.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "trend/TrendPoint.h"

namespace trend {

inline constexpr std::string_view kMeasurementCsvHeader = measurement::kHeader;

// points in file order; error: why the file gave nothing (missing, another header), or empty.
using CsvReadResult = measurement::ParseResult;

// Points of the rows at or after sinceUnixMilliseconds.
inline CsvReadResult ParseMeasurementCsv(std::string_view text,
                                         std::int64_t sinceUnixMilliseconds) {
    return measurement::ParseRecord(text, sinceUnixMilliseconds);
}
CsvReadResult ReadMeasurementCsv(const std::filesystem::path& file,
                                 std::int64_t sinceUnixMilliseconds);

// The record files of a directory: measurements.csv, then measurements-2.csv, -3, ... as long as
// they exist (a file with another header gives nothing), merged into time order.
struct RecordReadResult {
    std::vector<TrendPoint> points;
    std::size_t skippedRows = 0;
    std::vector<std::string> notes;  // one line per file that could not be read
};
RecordReadResult ReadMeasurementRecords(const std::filesystem::path& directory,
                                        std::int64_t sinceUnixMilliseconds);

// "2026-12-22T19:35:00.123+01:00" (also "Z", "+0100", no fraction) as milliseconds since 1970
// UTC; false when the text is not such a time.
using measurement::ParseIsoTime;

}  // namespace trend
