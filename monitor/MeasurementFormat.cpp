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

// Time, COM port, slave address, four values and status, in the order FormatRow writes them and
// RecordToPoint reads them.
constexpr std::size_t kFieldCount = 8;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One row's fields. Unquoted fields point into the line; a quoted field is unescaped into its
// own buffer (rare: the program itself never quotes).
struct Record {
    // These views point into the line or into unescaped below, so they must not outlive either,
    // and a copied Record would still point into the first one's buffers.
    std::array<std::string_view, kFieldCount> fields;
    std::array<std::string, kFieldCount> unescaped;
    std::size_t count = 0;
    bool tooMany = false;

    void Add(std::string_view field) {
        if (count < kFieldCount) {
            fields[count++] = field;
        } else {
            // Count stops at kFieldCount, so this flag is the only sign of a ninth field.
            tooMany = true;
        }
    }
};

bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// Splits one line (without its line end) into fields, RFC 4180 quoting taken; false when it is
// not well-formed (a quote inside an unquoted field, an unclosed quote, text after a closing
// quote).
bool SplitFields(std::string_view line, Record& record) {
    record.count = 0;
    record.tooMany = false;
    // Without a quote in the line each comma separates, so no character needs copying. An empty
    // field between commas or after the last one is kept as an empty view.
    if (line.find('"') == std::string_view::npos) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = line.find(',', start);
            if (comma == std::string_view::npos) {
                record.Add(line.substr(start));
                return true;
            }
            record.Add(line.substr(start, comma - start));
            start = comma + 1;
        }
    }
    std::size_t i = 0;
    for (;;) {
        if (i < line.size() && line[i] == '"') {
            // The index is held at the last buffer once the record is full. Overwriting that
            // buffer does not matter, because Add then sets tooMany and RecordToPoint rejects the
            // row.
            std::string& out = record.unescaped[std::min(record.count, kFieldCount - 1)];
            out.clear();
            std::size_t j = i + 1;
            bool closed = false;
            while (j < line.size()) {
                if (line[j] == '"') {
                    // A doubled quote stands for one quote in the field: "a""b" in the line is
                    // read as a"b.
                    if (j + 1 < line.size() && line[j + 1] == '"') {
                        out.push_back('"');
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                out.push_back(line[j++]);
            }
            if (!closed) {
                return false;
            }
            record.Add(out);
            i = j;
        } else {
            // After a trailing comma i equals the line's size. The search then finds nothing, min
            // turns npos into the size, and one empty last field is added.
            const std::size_t j = std::min(line.find_first_of(",\"", i), line.size());
            if (j < line.size() && line[j] == '"') {
                return false;
            }
            record.Add(line.substr(i, j - i));
            i = j;
        }
        if (i >= line.size()) {
            return true;
        }
        if (line[i] != ',') {
            return false;  // something after a closing quote
        }
        ++i;
    }
}

template <typename T>
bool ParseInt(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be the number: "5x", " 5" and "+5" all fail, as does a value too large
    // for T.
    return !text.empty() && ec == std::errc() && ptr == end;
}

bool Digits(std::string_view text, std::size_t at, std::size_t n, int& value) {
    // Checks the length itself, so ParseIsoTime may ask for digits beyond the end of its text and
    // gets false.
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

// 10^k, exact in a double for k <= 22.
constexpr std::array<double, 23> kPowersOfTen{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain decimal ("-38.51") of at most 15 digits, the common case: its digits as an integer
// divided by a power of ten, both exact, give the correctly rounded double, as from_chars does.
bool ParsePlainDecimal(std::string_view text, double& value) {
    std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
    std::uint64_t digits = 0;
    int count = 0;
    int decimals = -1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            // For "-38.51" digits ends as 3851 and decimals as 2, giving 3851 / 100 and then the
            // sign. A very long run wraps around in digits, but count is then above 15 and the
            // result is dropped.
            digits = digits * 10 + static_cast<unsigned>(c - '0');
            ++count;
            if (decimals >= 0) {
                ++decimals;
            }
        } else if (c == '.' && decimals < 0) {
            decimals = 0;
        } else {
            return false;
        }
    }
    // Fifteen digits stay below 2^53, so the conversion to double is exact. Longer numbers and a
    // point with no digit after it are left to from_chars in ParseValue.
    if (count == 0 || count > 15 || decimals == 0) {
        return false;
    }
    const double magnitude =
        static_cast<double>(digits) / kPowersOfTen[static_cast<std::size_t>(std::max(decimals, 0))];
    value = text[0] == '-' ? -magnitude : magnitude;
    return true;
}

// A value column as the reader takes it: a finite decimal number, the whole field.
bool ParseValue(std::string_view text, double& value) {
    if (ParsePlainDecimal(text, value)) {
        return true;
    }
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars also reads "inf" and "nan", which isfinite turns away; exponents such as "1e3"
    // are accepted.
    return !text.empty() && ec == std::errc() && ptr == end && std::isfinite(value);
}

int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month must already be 1 to 12, since it indexes the table; ParseIsoTime tests that first
    // in the same condition. February has 29 days in 2000 but 28 in 1900.
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// The status column's texts.
const char* StatusText(MeasurementStatus status) {
    // FormatRow writes these texts and RecordToPoint compares against them, so changing one makes
    // rows in existing files unreadable.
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

// Checks the whole row before comparing it with since, so a malformed early row is Bad rather than
// Early. A time after until is Bad as well. The point may be partly filled on a Bad verdict and is
// to be used only when the verdict is Point.
RowVerdict RecordToPoint(const Record& record, std::int64_t since, std::int64_t until,
                         Point& point) {
    if (record.count != kFieldCount || record.tooMany) {
        return RowVerdict::Bad;
    }
    const auto& f = record.fields;
    if (!ParseIsoTime(f[0], point.unixMilliseconds) || point.unixMilliseconds > until) {
        return RowVerdict::Bad;
    }
    int com = 0;
    int address = 0;
    // starts_with comes first because substr(3) throws on a shorter field. The upper bounds also
    // make both numbers fit the 8-bit members they are cast to.
    if (!f[1].starts_with("COM") || !ParseInt(f[1].substr(3), com) || com < 1 || com > 255 ||
        !ParseInt(f[2], address) || address < 1 || address > 247) {
        return RowVerdict::Bad;
    }
    point.comNumber = static_cast<std::uint8_t>(com);
    point.slaveAddress = static_cast<std::uint8_t>(address);
    const std::string_view status = f[7];
    if (status == StatusText(MeasurementStatus::Ok)) {
        for (std::size_t q = 0; q < kQuantityCount; ++q) {
            double& value = point.values[q];
            if (!ParseValue(f[3 + q], value) || value > kLargestValues[q] ||
                value < -kLargestValues[q]) {
                return RowVerdict::Bad;
            }
        }
    } else if (status == StatusText(MeasurementStatus::NoResponse) ||
               status == StatusText(MeasurementStatus::BadReply)) {
        // The value columns of a failed exchange are not looked at; NaN in all four marks the gap
        // that Point::IsGap finds.
        point.values.fill(std::numeric_limits<double>::quiet_NaN());
    } else {
        return RowVerdict::Bad;
    }
    return point.unixMilliseconds < since ? RowVerdict::Early : RowVerdict::Point;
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
    // The first file has no number: n of 1 or less gives base and extension alone, and 2 puts "-2"
    // between them.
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
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last. For 1970-01-01 the year becomes 1969, era 4, yearOfEra 369, dayOfYear 306
    // and dayOfEra 135080; 584388 + 135080 - 719468 is 0.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // The term (153 * m + 2) / 5 gives the days before month m, with March as 0: 0, 31, 61 and so
    // on.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

CivilDate CivilFromDays(std::int64_t days) {
    const std::int64_t z = days + 719468;
    // Division truncates toward zero, so negative values are shifted first to round down: z = -1
    // belongs to era -1, not 0.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The era's last day, 146096, gives 145999 /
    // 365 = 399; without the final term it would come out as year 400.
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // mp is the month counted from March, so 10 and 11 are January and February, whose year is
    // raised by one again below.
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
    return {year, month, day};
}

std::string FormatIsoLocalTime(std::int64_t unixMilliseconds, std::int32_t utcOffsetSeconds) {
    std::int64_t seconds = unixMilliseconds / 1000;
    std::int64_t millis = unixMilliseconds % 1000;
    // Keeps the milliseconds within 0 to 999 for times before 1970: -1 becomes second -1 and 999
    // ms, printed at offset 0 as 1969-12-31T23:59:59.999.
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
    // The sign is printed separately, so hours and minutes come from the magnitude: -19800 gives
    // -05:30. Seconds in an offset are dropped.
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
        // The value texts are written as they were given, whatever the status; only the status
        // column tells a reader whether they count.
        AppendField(line, *value);
    }
    line += ',';
    line += StatusText(row.status);
    line += kLineEnd;
    return line;
}

bool ParseIsoTime(std::string_view t, std::int64_t& unixMilliseconds) {
    int year, month, day, hour, minute, second;
    // The length test must come before t[4]: beyond it, each fixed position up to 18 can be
    // indexed.
    if (!Digits(t, 0, 4, year) || t.size() < 19 || t[4] != '-' || !Digits(t, 5, 2, month) ||
        t[7] != '-' || !Digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != ' ') ||
        !Digits(t, 11, 2, hour) || t[13] != ':' || !Digits(t, 14, 2, minute) || t[16] != ':' ||
        !Digits(t, 17, 2, second)) {
        return false;
    }
    // Second 60 is accepted as a leap second and runs into the next minute, so 23:59:60 gives the
    // same instant as 00:00:00 of the next day.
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
            // Scale goes 100, 10, 1, 0, so ".5" is 500 ms and digits after the third are read but
            // add nothing: ".1239" is 123 ms.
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
        // The colon is optional: +08:00 and +0800 mean the same.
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
    // The offset is subtracted to reach UTC: 08:00 at +08:00 takes off 480 * 60 seconds and gives
    // 00:00. The output is written only after all checks have passed.
    const std::int64_t seconds =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
        std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second -
        std::int64_t{offsetMinutes} * 60;
    unixMilliseconds = seconds * 1000 + millis;
    return true;
}

std::size_t HeaderEnd(std::string_view text) {
    const std::size_t bom = text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
    text.remove_prefix(bom);
    // The header must be followed by a line end or the end of the text, so a header with further
    // columns is refused.
    if (!text.starts_with(kHeader) ||
        (text.size() > kHeader.size() && !IsLineEnd(text[kHeader.size()]))) {
        return std::string_view::npos;
    }
    // Counted from the start of the text as passed in, mark included. It is the position of the
    // line end itself, which ParseRecord then passes over as an empty line.
    return bom + kHeader.size();
}

RowVerdict ParseRow(std::string_view line, std::int64_t since, std::int64_t until, Point& point) {
    Record record;
    // The length is tested first, so an overlong line is refused without being split.
    if (line.size() > kLongestRow || !SplitFields(line, record)) {
        return RowVerdict::Bad;
    }
    return RecordToPoint(record, since, until, point);
}

ParseResult ParseRecord(std::string_view text, std::int64_t since, std::int64_t until) {
    ParseResult result;
    const std::size_t headerEnd = HeaderEnd(text);
    if (headerEnd == std::string_view::npos) {
        result.error = text.empty() ? "empty file" : "not a measurement record (another header)";
        return result;
    }
    Point point;
    std::size_t pos = headerEnd;
    while (pos < text.size()) {
        // CR LF, LF, a lone CR and CR CR LF all end a row: the empty lines between are nothing.
        std::size_t end = pos;
        while (end < text.size() && !IsLineEnd(text[end])) {
            ++end;
        }
        const std::string_view line = text.substr(pos, end - pos);
        // May go one past the size when the last row has no line end; the loop condition ends the
        // loop then.
        pos = end + 1;
        if (line.empty()) {
            continue;
        }
        switch (ParseRow(line, since, until, point)) {
            case RowVerdict::Point:
                result.points.push_back(point);
                break;
            // Well-formed rows from before since are left out without being counted as skipped.
            case RowVerdict::Early:
                break;
            case RowVerdict::Bad:
                ++result.skippedRows;
                break;
        }
    }
    return result;
}

bool Point::IsGap() const {
    // Only density is looked at, so a point where just another value is NaN is not a gap.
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
    // Numbers that came with the row are preferred to reading its texts back.
    if (row.values) {
        point.values = *row.values;
        return point;
    }
    // The order must match the quantity indexes, as the value columns do in RecordToPoint.
    const std::array<const std::string*, kQuantityCount> texts{&row.p20, &row.temperature,
                                                               &row.pressure, &row.density};
    for (std::size_t q = 0; q < kQuantityCount; ++q) {
        if (!ParseValue(*texts[q], point.values[q])) {
            // ParseValue may have stored an infinity before returning false, so the value is set
            // again here.
            point.values[q] = std::numeric_limits<double>::quiet_NaN();
        }
    }
    return point;
}

}  // namespace measurement
