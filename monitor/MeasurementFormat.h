#pragma once
// The measurement record's format, owned here for everyone who writes or reads it (the monitor,
// the trend, the service): UTF-8 CSV (RFC 4180) with CR LF line ends, one header line, one row
// per read transaction; the names its files take; the local times with their offset from UTC
// and the calendar arithmetic behind them. Plain C++, no platform and nothing else of ours, so
// it links into any program.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/MeasurementRow.h"

namespace measurement {

// The header line, without its line end; every line, header and row, ends in kLineEnd.
inline constexpr std::string_view kHeader =
    "time,port,address,p20_bara,temperature_c,pressure_bara,density_kg_m3,status";
inline constexpr std::string_view kLineEnd = "\r\n";

// Where the record lies, relative to the working directory, and how its files are named.
inline constexpr char kDirectory[] = "RevData";
inline constexpr char kBaseName[] = "measurements";
inline constexpr char kExtension[] = ".csv";

// A record file's name: "<base><extension>" for n = 1, "<base>-<n><extension>" after it. The
// writer takes the next n while a file of another kind holds the name; readers take them all.
std::string NumberedFileName(std::string_view base, int n, std::string_view extension);
// "measurements.csv", "measurements-2.csv", ...
std::string FileName(int n);

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar (month 1 to 12), and back.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};
CivilDate CivilFromDays(std::int64_t days);

// "2024-05-01T10:00:01.527+02:00": local time with its offset from UTC, to the millisecond.
std::string FormatIsoLocalTime(std::int64_t unixMilliseconds, std::int32_t utcOffsetSeconds);
// Such a time (also "Z", "+0100", no fraction, a blank for the "T") as milliseconds since 1970
// UTC; false when the text is not such a time. A time without its offset is ambiguous: false.
bool ParseIsoTime(std::string_view text, std::int64_t& unixMilliseconds);

// The row as one CSV line, its line end included.
std::string FormatRow(const MeasurementRow& row);

// One row as numbers. A row without values (no response, bad reply) keeps its time and is a
// gap: its values are NaN, never 0.
struct Point {
    std::int64_t unixMilliseconds = 0;
    Values values{};  // NaN in a gap
    std::uint8_t comNumber = 0;
    std::uint8_t slaveAddress = 0;

    bool IsGap() const;
};

// A row's point: its numbers where it carries them, else its texts read as the record's reader
// reads them (a text that is not a number makes a gap of that value).
Point ToPoint(const MeasurementRow& row);

// The largest magnitude of each value column (in column order): the registers' raw range,
// -32767 to 32767 (monitor/ValueDecoding.h), after scaling and as the window rounds it. A value
// beyond it cannot come from the transmitter.
inline constexpr Values kLargestValues{32.77, 327.7, 32.77, 327.67};
// A row longer than this is not one the program writes (those are under 100 bytes).
inline constexpr std::size_t kLongestRow = 4096;

struct ParseResult {
    std::vector<Point> points;    // in file order
    std::size_t skippedRows = 0;  // rows that could not be read
    std::string error;            // why the text gave nothing (empty, another header); or empty
};

// Where the rows begin when the text begins with the header line (a byte-order mark before it
// is taken): the offset just after the header, before its line end. npos for another header.
std::size_t HeaderEnd(std::string_view text);

enum class RowVerdict {
    Point,  // a row in the span of time asked for
    Early,  // a well-formed row before it
    Bad,    // not well-formed, longer than kLongestRow, a value out of range, after `until`
};
// One row, without its line end, with its time in [since, until]; RFC 4180 quotes are taken.
RowVerdict ParseRow(std::string_view line, std::int64_t sinceUnixMilliseconds,
                    std::int64_t untilUnixMilliseconds, Point& point);

// The points of a record file's text whose time is at or after sinceUnixMilliseconds. A row that
// is not well-formed is skipped and counted; it never ends the reading. A byte-order mark and any
// of CR LF, LF and a lone CR as line ends are taken; quoted fields too, within their line. A row
// dated after untilUnixMilliseconds counts as not well-formed.
ParseResult ParseRecord(
    std::string_view text, std::int64_t sinceUnixMilliseconds,
    std::int64_t untilUnixMilliseconds = std::numeric_limits<std::int64_t>::max());

}  // namespace measurement
