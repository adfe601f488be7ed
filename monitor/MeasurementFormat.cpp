// The measurement record's format: its rows written and read, its file names, its times.

#include "monitor/MeasurementFormat.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace measurement {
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

// A value column as the reader takes it: a finite decimal number, the whole field.
bool ParseValue(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end && std::isfinite(value);
}

int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// The status column's texts.
const char* StatusText(MeasurementStatus status) {
    switch (status) {
        case MeasurementStatus::Ok:
            return "ok";
        case MeasurementStatus::NoResponse:
            return "no_response";
        case MeasurementStatus::BadReply:
            return "bad_reply";
    }
    return "";
}

enum class RowOutcome { Point, TooOld, Bad };

RowOutcome RecordToPoint(const Record& record, std::int64_t since, Point& point) {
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
    if (status == StatusText(MeasurementStatus::Ok)) {
        for (std::size_t q = 0; q < kQuantityCount; ++q) {
            if (!ParseValue(f[3 + q], point.values[q])) {
                return RowOutcome::Bad;
            }
        }
    } else if (status == StatusText(MeasurementStatus::NoResponse) ||
               status == StatusText(MeasurementStatus::BadReply)) {
        point.values.fill(std::numeric_limits<double>::quiet_NaN());
    } else {
        return RowOutcome::Bad;
    }
    return point.unixMilliseconds < since ? RowOutcome::TooOld : RowOutcome::Point;
}

// RFC 4180: a field with a comma, quote or line break goes in quotes, its quotes doubled.
void AppendField(std::string& line, const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        line += field;
        return;
    }
    line += '"';
    for (char c : field) {
        line += c;
        if (c == '"') {
            line += '"';
        }
    }
    line += '"';
}

}  // namespace

std::string NumberedFileName(std::string_view base, int n, std::string_view extension) {
    std::string name(base);
    if (n > 1) {
        name += '-';
        name += std::to_string(n);
    }
    name += extension;
    return name;
}

std::string FileName(int n) {
    return NumberedFileName(kBaseName, n, kExtension);
}

std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

CivilDate CivilFromDays(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(z - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
    return {year, month, day};
}

std::string FormatIsoLocalTime(std::int64_t unixMilliseconds, std::int32_t utcOffsetSeconds) {
    std::int64_t seconds = unixMilliseconds / 1000;
    std::int64_t millis = unixMilliseconds % 1000;
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const std::int64_t local = seconds + utcOffsetSeconds;
    std::int64_t days = local / 86400;
    std::int64_t secondOfDay = local % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    const CivilDate date = CivilFromDays(days);

    const char sign = utcOffsetSeconds < 0 ? '-' : '+';
    const std::int32_t offset = utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds;
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d.%03d%c%02d:%02d",
                  static_cast<long long>(date.year), date.month, date.day,
                  static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60), static_cast<int>(millis), sign, offset / 3600,
                  offset / 60 % 60);
    return text;
}

std::string FormatRow(const MeasurementRow& row) {
    std::string line = FormatIsoLocalTime(row.unixMilliseconds, row.utcOffsetSeconds);
    line += ",COM" + std::to_string(row.comNumber) + "," + std::to_string(row.slaveAddress);
    for (const std::string* value : {&row.p20, &row.temperature, &row.pressure, &row.density}) {
        line += ',';
        AppendField(line, *value);
    }
    line += ',';
    line += StatusText(row.status);
    line += kLineEnd;
    return line;
}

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
    const std::int64_t seconds =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
        std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second -
        std::int64_t{offsetMinutes} * 60;
    unixMilliseconds = seconds * 1000 + millis;
    return true;
}

ParseResult ParseRecord(std::string_view text, std::int64_t since) {
    ParseResult result;
    if (text.starts_with(kUtf8Bom)) {
        text.remove_prefix(kUtf8Bom.size());
    }
    const std::size_t headerEnd = text.find('\n');
    if (TrimCr(text.substr(0, headerEnd)) != kHeader) {
        result.error = text.empty() ? "empty file" : "not a measurement record (another header)";
        return result;
    }
    if (headerEnd == std::string_view::npos) {
        return result;
    }
    // About 75 bytes a row; a guess that saves most of the regrowth.
    result.points.reserve(text.size() / 64);
    Record record;
    Point point;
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
        switch (RecordToPoint(record, since, point)) {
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

bool Point::IsGap() const {
    return std::isnan(values[kDensity]);
}

Point ToPoint(const MeasurementRow& row) {
    Point point;
    point.unixMilliseconds = row.unixMilliseconds;
    point.comNumber = static_cast<std::uint8_t>(row.comNumber);
    point.slaveAddress = static_cast<std::uint8_t>(row.slaveAddress);
    if (row.status != MeasurementStatus::Ok) {
        point.values.fill(std::numeric_limits<double>::quiet_NaN());
        return point;
    }
    if (row.values) {
        point.values = *row.values;
        return point;
    }
    const std::array<const std::string*, kQuantityCount> texts{&row.p20, &row.temperature,
                                                               &row.pressure, &row.density};
    for (std::size_t q = 0; q < kQuantityCount; ++q) {
        if (!ParseValue(*texts[q], point.values[q])) {
            point.values[q] = std::numeric_limits<double>::quiet_NaN();
        }
    }
    return point;
}

}  // namespace measurement
