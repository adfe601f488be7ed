#include "trend/MeasurementCsvReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace trend {
namespace {

constexpr std::size_t kFieldCount = 8;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One record's fields. Unquoted fields point into the text; a quoted field with doubled quotes
// is unescaped into its own buffer (rare: the program itself never quotes).
struct Record {
    std::array<std::string_view, kFieldCount> fields;
    std::array<std::string, kFieldCount> unescaped;
    std::size_t count = 0;
    bool tooMany = false;

    void Add(std::string_view field) {
        if (count < kFieldCount) {
            fields[count++] = field;
        } else {
            tooMany = true;
        }
    }
    void Clear() {
        count = 0;
        tooMany = false;
    }
};

std::string_view TrimCr(std::string_view line) {
    return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

// Splits the record that starts at `pos`; returns the position after its line end. A quoted
// field may hold commas and line breaks; one whose closing quote never comes makes the record
// end at the first line break, so one stray quote cannot swallow the rest of the file.
std::size_t NextRecord(std::string_view text, std::size_t pos, Record& record, bool& wellFormed) {
    record.Clear();
    wellFormed = true;
    const char* base = text.data();
    const std::size_t size = text.size();
    const void* nl = std::memchr(base + pos, '\n', size - pos);
    const std::size_t lineEnd = nl != nullptr ? static_cast<const char*>(nl) - base : size;
    const std::size_t next = nl != nullptr ? lineEnd + 1 : size;

    std::string_view line = TrimCr(text.substr(pos, lineEnd - pos));
    if (line.find('"') == std::string_view::npos) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = line.find(',', start);
            if (comma == std::string_view::npos) {
                record.Add(line.substr(start));
                break;
            }
            record.Add(line.substr(start, comma - start));
            start = comma + 1;
        }
        return next;
    }

    // RFC 4180 path.
    std::size_t i = pos;
    for (;;) {
        if (i < size && base[i] == '"') {
            std::string& out = record.unescaped[std::min(record.count, kFieldCount - 1)];
            out.clear();
            std::size_t j = i + 1;
            bool closed = false;
            while (j < size) {
                if (base[j] == '"') {
                    if (j + 1 < size && base[j + 1] == '"') {
                        out.push_back('"');
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                out.push_back(base[j++]);
            }
            if (!closed) {
                wellFormed = false;
                return next;
            }
            record.Add(out);
            i = j;
        } else {
            std::size_t j = i;
            while (j < size && base[j] != ',' && base[j] != '\n' && base[j] != '"') {
                ++j;
            }
            if (j < size && base[j] == '"') {
                wellFormed = false;  // a quote inside an unquoted field
                const void* end = std::memchr(base + j, '\n', size - j);
                return end != nullptr ? static_cast<const char*>(end) - base + 1 : size;
            }
            record.Add(TrimCr(text.substr(i, j - i)));
            i = j;
        }
        if (i >= size) {
            return size;
        }
        if (base[i] == ',') {
            ++i;
            continue;
        }
        if (base[i] == '\r' && i + 1 < size && base[i + 1] == '\n') {
            ++i;
        }
        if (base[i] == '\n') {
            return i + 1;
        }
        if (base[i] == '\r' && i + 1 == size) {
            return size;
        }
        // Something after a closing quote: not a field.
        wellFormed = false;
        const void* end = std::memchr(base + i, '\n', size - i);
        return end != nullptr ? static_cast<const char*>(end) - base + 1 : size;
    }
}

template <typename T>
bool ParseInt(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

bool Digits(std::string_view text, std::size_t at, std::size_t n, int& value) {
    if (at + n > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t k = at; k < at + n; ++k) {
        const char c = text[k];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return true;
}

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

bool ParseValue(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end && std::isfinite(value);
}

enum class RowOutcome { Point, TooOld, Bad };

RowOutcome ToPoint(const Record& record, std::int64_t since, TrendPoint& point) {
    if (record.count != kFieldCount || record.tooMany) {
        return RowOutcome::Bad;
    }
    const auto& f = record.fields;
    if (!ParseIsoTime(f[0], point.unixMilliseconds)) {
        return RowOutcome::Bad;
    }
    int com = 0;
    int address = 0;
    if (!f[1].starts_with("COM") || !ParseInt(f[1].substr(3), com) || com < 1 || com > 255 ||
        !ParseInt(f[2], address) || address < 1 || address > 247) {
        return RowOutcome::Bad;
    }
    point.comNumber = static_cast<std::uint8_t>(com);
    point.slaveAddress = static_cast<std::uint8_t>(address);
    const std::string_view status = f[7];
    if (status == "ok") {
        for (std::size_t q = 0; q < kQuantityCount; ++q) {
            if (!ParseValue(f[3 + q], point.values[q])) {
                return RowOutcome::Bad;
            }
        }
    } else if (status == "no_response" || status == "bad_reply") {
        point.values.fill(std::numeric_limits<double>::quiet_NaN());
    } else {
        return RowOutcome::Bad;
    }
    return point.unixMilliseconds < since ? RowOutcome::TooOld : RowOutcome::Point;
}

}  // namespace

bool ParseIsoTime(std::string_view t, std::int64_t& unixMilliseconds) {
    int year, month, day, hour, minute, second;
    if (!Digits(t, 0, 4, year) || t.size() < 19 || t[4] != '-' || !Digits(t, 5, 2, month) ||
        t[7] != '-' || !Digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != ' ') ||
        !Digits(t, 11, 2, hour) || t[13] != ':' || !Digits(t, 14, 2, minute) || t[16] != ':' ||
        !Digits(t, 17, 2, second)) {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 60) {
        return false;
    }
    std::size_t i = 19;
    int millis = 0;
    if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
        ++i;
        int scale = 100;
        const std::size_t first = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            millis += (t[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == first) {
            return false;
        }
    }
    int offsetMinutes = 0;
    if (i < t.size() && t[i] == 'Z') {
        ++i;
    } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        const int sign = t[i] == '-' ? -1 : 1;
        int oh, om;
        if (!Digits(t, i + 1, 2, oh)) {
            return false;
        }
        std::size_t m = i + 3;
        if (m < t.size() && t[m] == ':') {
            ++m;
        }
        if (!Digits(t, m, 2, om) || oh > 23 || om > 59) {
            return false;
        }
        offsetMinutes = sign * (oh * 60 + om);
        i = m + 2;
    } else {
        return false;  // a time without its offset is ambiguous
    }
    if (i != t.size()) {
        return false;
    }
    const std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 +
                                 std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second -
                                 std::int64_t{offsetMinutes} * 60;
    unixMilliseconds = seconds * 1000 + millis;
    return true;
}

CsvReadResult ParseMeasurementCsv(std::string_view text, std::int64_t since) {
    CsvReadResult result;
    if (text.starts_with(kUtf8Bom)) {
        text.remove_prefix(kUtf8Bom.size());
    }
    const std::size_t headerEnd = text.find('\n');
    if (TrimCr(text.substr(0, headerEnd)) != kMeasurementCsvHeader) {
        result.error = text.empty() ? "empty file" : "not a measurement record (another header)";
        return result;
    }
    if (headerEnd == std::string_view::npos) {
        return result;
    }
    // About 75 bytes a row; a guess that saves most of the regrowth.
    result.points.reserve(text.size() / 64);
    Record record;
    TrendPoint point;
    std::size_t pos = headerEnd + 1;
    while (pos < text.size()) {
        bool wellFormed = true;
        const std::size_t next = NextRecord(text, pos, record, wellFormed);
        const bool blank = record.count == 1 && record.fields[0].empty() && wellFormed;
        pos = next;
        if (blank) {
            continue;
        }
        if (!wellFormed) {
            ++result.skippedRows;
            continue;
        }
        switch (ToPoint(record, since, point)) {
            case RowOutcome::Point:
                result.points.push_back(point);
                break;
            case RowOutcome::TooOld:
                break;
            case RowOutcome::Bad:
                ++result.skippedRows;
                break;
        }
    }
    return result;
}

CsvReadResult ReadMeasurementCsv(const std::filesystem::path& file, std::int64_t since) {
    CsvReadResult result;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = std::string("cannot open: ") + std::strerror(errno);
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        result.error = "not a regular file";
        return result;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size == 0) {
        ::close(fd);
        result.error = "empty file";
        return result;
    }
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) {
        result.error = std::string("cannot map: ") + std::strerror(errno);
        return result;
    }
    ::madvise(mapped, size, MADV_SEQUENTIAL);
    result = ParseMeasurementCsv(std::string_view(static_cast<const char*>(mapped), size), since);
    ::munmap(mapped, size);
    return result;
}

RecordReadResult ReadMeasurementRecords(const std::filesystem::path& directory,
                                        std::int64_t since) {
    RecordReadResult result;
    bool sorted = true;
    for (int n = 1;; ++n) {
        const std::filesystem::path file =
            directory / (n == 1 ? std::string("measurements.csv")
                                : "measurements-" + std::to_string(n) + ".csv");
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) {
            break;
        }
        CsvReadResult one = ReadMeasurementCsv(file, since);
        result.skippedRows += one.skippedRows;
        if (!one.error.empty()) {
            result.notes.push_back(file.string() + ": " + one.error);
        } else if (one.skippedRows > 0) {
            result.notes.push_back(file.string() + ": " + std::to_string(one.skippedRows) +
                                   " rows could not be read");
        }
        if (result.points.empty()) {
            result.points = std::move(one.points);
        } else {
            result.points.insert(result.points.end(), one.points.begin(), one.points.end());
        }
    }
    for (std::size_t i = 1; i < result.points.size() && sorted; ++i) {
        sorted = result.points[i - 1].unixMilliseconds <= result.points[i].unixMilliseconds;
    }
    if (!sorted) {
        // Several files, or a clock set back: the chart needs time order.
        std::stable_sort(result.points.begin(), result.points.end(),
                         [](const TrendPoint& a, const TrendPoint& b) {
                             return a.unixMilliseconds < b.unixMilliseconds;
                         });
    }
    return result;
}

}  // namespace trend
