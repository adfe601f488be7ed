// The measurement record's one format: a row written and read back is the point the program
// hands its listeners, the numbers made without text are the numbers the texts show, and the
// names and dates its writer and readers share.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/MeasurementFormat.h"
#include "monitor/ValueDecoding.h"
#include "platform/TextFunctions.h"

namespace {

using measurement::Point;

double Read(const std::u16string& text) {
    const std::string utf8 = Utf16ToUtf8(text);
    double value = std::nan("");
    std::from_chars(utf8.data(), utf8.data() + utf8.size(), value);
    return value;
}

// Every raw value of every register, halfway cases included: the number is what the text reads.
TEST(MeasurementFormat, ValueNumbersAreWhatTheValueTextsRead) {
    RtuRegisterBlock block{};
    block.count = 4;
    for (std::uint32_t raw = 0; raw <= 0xFFFF; ++raw) {
        std::fill_n(block.words, 4, static_cast<std::uint16_t>(raw));
        const ValueTexts texts = DecodeValueTexts(block);
        const ValueNumbers numbers = DecodeValueNumbers(block);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            ASSERT_EQ(numbers[i], Read(texts[i]))
                << "register " << i << " raw " << raw << " text " << Utf16ToUtf8(texts[i]);
        }
    }
    block.count = 0;
    EXPECT_EQ(DecodeValueNumbers(block), (ValueNumbers{0, 0, 0, 0}));
}

MeasurementRow Row(MeasurementStatus status, bool withNumbers) {
    MeasurementRow row;
    row.unixMilliseconds = 1714550401527;
    row.utcOffsetSeconds = 7200;
    row.comNumber = 12;
    row.slaveAddress = 247;
    row.status = status;
    if (status == MeasurementStatus::Ok) {
        row.p20 = "5.93";
        row.temperature = "-0.5";
        row.pressure = "6.00";
        row.density = "38.51";
        if (withNumbers) {
            row.values = measurement::Values{5.93, -0.5, 6.00, 38.51};
        }
    }
    return row;
}

void ExpectSamePoint(const Point& a, const Point& b) {
    EXPECT_EQ(a.unixMilliseconds, b.unixMilliseconds);
    EXPECT_EQ(a.comNumber, b.comNumber);
    EXPECT_EQ(a.slaveAddress, b.slaveAddress);
    for (std::size_t q = 0; q < measurement::kQuantityCount; ++q) {
        EXPECT_TRUE(a.values[q] == b.values[q] ||
                    (std::isnan(a.values[q]) && std::isnan(b.values[q])))
            << q << ": " << a.values[q] << " " << b.values[q];
    }
}

// What a listener in the program gets is what a reader of the file gets.
// The record's readers reject values beyond these: they are the largest the registers show.
TEST(MeasurementFormat, TheLargestValuesAreTheRegistersExtremes) {
    // Register of each column: P20, temperature, pressure, density.
    constexpr std::size_t kRegisterOf[measurement::kQuantityCount] = {3, 1, 0, 2};
    measurement::Values largest{};
    RtuRegisterBlock block{};
    block.count = 4;
    for (std::uint32_t raw = 0; raw <= 0xFFFF; ++raw) {
        std::fill_n(block.words, 4, static_cast<std::uint16_t>(raw));
        const ValueNumbers numbers = DecodeValueNumbers(block);
        for (std::size_t q = 0; q < largest.size(); ++q) {
            largest[q] = std::max(largest[q], std::fabs(numbers[kRegisterOf[q]]));
        }
    }
    EXPECT_EQ(largest, measurement::kLargestValues);
}

TEST(MeasurementFormat, ARowReadBackIsThePointOfTheRow) {
    const struct {
        const char* name;
        MeasurementRow row;
        const char* line;
    } cases[] = {
        {"values", Row(MeasurementStatus::Ok, true),
         "2024-05-01T10:00:01.527+02:00,COM12,247,5.93,-0.5,6.00,38.51,ok\r\n"},
        {"values as texts only", Row(MeasurementStatus::Ok, false),
         "2024-05-01T10:00:01.527+02:00,COM12,247,5.93,-0.5,6.00,38.51,ok\r\n"},
        {"no response", Row(MeasurementStatus::NoResponse, false),
         "2024-05-01T10:00:01.527+02:00,COM12,247,,,,,no_response\r\n"},
        {"bad reply", Row(MeasurementStatus::BadReply, false),
         "2024-05-01T10:00:01.527+02:00,COM12,247,,,,,bad_reply\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = measurement::FormatRow(c.row);
        EXPECT_EQ(line, c.line);
        const std::string file =
            std::string(measurement::kHeader) + std::string(measurement::kLineEnd) + line;
        const measurement::ParseResult read = measurement::ParseRecord(file, 0);
        ASSERT_EQ(read.points.size(), 1u);
        EXPECT_EQ(read.skippedRows, 0u);
        ExpectSamePoint(read.points[0], measurement::ToPoint(c.row));
        EXPECT_EQ(read.points[0].IsGap(), c.row.status != MeasurementStatus::Ok);
    }
}

TEST(MeasurementFormat, FileNamesNumberOnFromTheSecond) {
    EXPECT_EQ(measurement::FileName(1), "measurements.csv");
    EXPECT_EQ(measurement::FileName(2), "measurements-2.csv");
    EXPECT_EQ(measurement::NumberedFileName("No.1", 1, ".txt"), "No.1.txt");
}

// The writer's times read back to the millisecond, across leap days, year ends and offsets.
TEST(MeasurementFormat, TimesWrittenReadBackExactly) {
    const std::int64_t day = 86400000;
    for (std::int64_t at = -800 * day + 123; at < 20000 * day; at += 37 * day + 3600001) {
        for (const std::int32_t offset : {0, 7200, -34200, 50400}) {
            const std::string text = measurement::FormatIsoLocalTime(at, offset);
            std::int64_t back = 0;
            ASSERT_TRUE(measurement::ParseIsoTime(text, back)) << text;
            ASSERT_EQ(back, at) << text;
        }
    }
    for (std::int64_t days = -1000000; days < 1000000; days += 997) {
        const measurement::CivilDate date = measurement::CivilFromDays(days);
        ASSERT_EQ(measurement::DaysFromCivil(date.year, date.month, date.day), days);
    }
    EXPECT_EQ(measurement::DaysFromCivil(2024, 2, 29) + 1, measurement::DaysFromCivil(2024, 3, 1));
}

}  // namespace
