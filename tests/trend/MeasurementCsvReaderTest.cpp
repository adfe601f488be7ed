// Reading the measurement record: the header, RFC 4180 quoting and line ends, times with their
// offsets, gaps, the 7-day window, and rows that cannot be read (skipped, never fatal).

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "tests/support/TempDirectory.h"
#include "trend/MeasurementCsvReader.h"

namespace trend {
namespace {

const std::string kHeader(kMeasurementCsvHeader);
// 2026-12-22T18:35:00.123Z
constexpr std::int64_t kAt = 1'797'964'500'123;

std::string Csv(const std::string& rows, const std::string& eol = "\n") {
    return kHeader + eol + rows;
}

TEST(MeasurementCsvReaderTest, ReadsRowsWithTheirTimesValuesAndGaps) {
    const CsvReadResult r = ParseMeasurementCsv(
        Csv("2026-12-22T19:35:00.123+01:00,COM5,1,5.93,23.5,6.00,38.50,ok\n"
            "2026-12-22T18:35:04.123Z,COM5,1,,,,,no_response\n"
            "2026-12-22T13:35:08.123-05:00,COM5,1,,,,,bad_reply\n"
            "2026-12-22T19:35:12+0100,COM12,247,-32.77,-327.7,0.00,-327.67,ok\n"),
        0);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.skippedRows, 0u);
    ASSERT_EQ(r.points.size(), 4u);
    EXPECT_EQ(r.points[0].unixMilliseconds, kAt);
    EXPECT_EQ(r.points[0].comNumber, 5);
    EXPECT_EQ(r.points[0].slaveAddress, 1);
    EXPECT_DOUBLE_EQ(r.points[0].values[kP20], 5.93);
    EXPECT_DOUBLE_EQ(r.points[0].values[kTemperature], 23.5);
    EXPECT_DOUBLE_EQ(r.points[0].values[kPressure], 6.0);
    EXPECT_DOUBLE_EQ(r.points[0].values[kDensity], 38.5);
    for (int i : {1, 2}) {
        EXPECT_EQ(r.points[i].unixMilliseconds, kAt + 4000 * i) << i;
        EXPECT_TRUE(r.points[i].IsGap()) << i;
        for (double v : r.points[i].values) {
            EXPECT_TRUE(std::isnan(v)) << "a gap, not 0";
        }
    }
    EXPECT_EQ(r.points[3].unixMilliseconds, kAt + 12000 - 123);
    EXPECT_EQ(r.points[3].comNumber, 12);
    EXPECT_DOUBLE_EQ(r.points[3].values[kDensity], -327.67);
}

TEST(MeasurementCsvReaderTest, TakesCrLfAByteOrderMarkAndQuotedFields) {
    const CsvReadResult r = ParseMeasurementCsv(
        "\xEF\xBB\xBF" + Csv("2026-12-22T19:35:00.123+01:00,\"COM5\",\"1\",5.93,23.5,6.00,"
                             "\"38.50\",ok\r\n"
                             "\"2026-12-22T19:35:04.123+01:00\",COM5,1,,,,\"\",no_response\r\n",
                             "\r\n"),
        0);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.skippedRows, 0u);
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_DOUBLE_EQ(r.points[0].values[kDensity], 38.5);
    EXPECT_EQ(r.points[1].unixMilliseconds, kAt + 4000);
}

struct BadRow {
    const char* name;
    const char* row;
};

class BadRows : public ::testing::TestWithParam<BadRow> {};

// Each bad row sits between two good ones, which are still read.
TEST_P(BadRows, AreSkippedAndCountedWhileTheirNeighboursAreRead) {
    const std::string good1 = "2026-12-22T19:35:00.123+01:00,COM5,1,5.93,23.5,6.00,38.50,ok\n";
    const std::string good2 = "2026-12-22T19:35:08.123+01:00,COM5,1,5.93,23.5,6.00,38.49,ok\n";
    const CsvReadResult r = ParseMeasurementCsv(Csv(good1 + GetParam().row + good2), 0);
    EXPECT_EQ(r.skippedRows, 1u);
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_DOUBLE_EQ(r.points[1].values[kDensity], 38.49);
}

INSTANTIATE_TEST_SUITE_P(
    MeasurementCsvReaderTest, BadRows,
    ::testing::Values(
        BadRow{"SevenFields", "2026-12-22T19:35:04.123+01:00,COM5,1,5.93,23.5,6.00,38.50\n"},
        BadRow{"NineFields", "2026-12-22T19:35:04.123+01:00,COM5,1,5.93,23.5,6.00,38.50,ok,x\n"},
        BadRow{"NoOffset", "2026-12-22T19:35:04.123,COM5,1,5.93,23.5,6.00,38.50,ok\n"},
        BadRow{"February30", "2026-02-30T19:35:04.123+01:00,COM5,1,5.93,23.5,6.00,38.50,ok\n"},
        BadRow{"NotAPort", "2026-12-22T19:35:04.123+01:00,ttyUSB0,1,5.93,23.5,6.00,38.50,ok\n"},
        BadRow{"AddressZero", "2026-12-22T19:35:04.123+01:00,COM5,0,5.93,23.5,6.00,38.50,ok\n"},
        BadRow{"UnknownStatus", "2026-12-22T19:35:04.123+01:00,COM5,1,5.93,23.5,6.00,38.50,OK\n"},
        BadRow{"OkWithoutValue", "2026-12-22T19:35:04.123+01:00,COM5,1,5.93,23.5,,38.50,ok\n"},
        BadRow{"ValueNotANumber", "2026-12-22T19:35:04.123+01:00,COM5,1,5.93,23.5,6.00,nan,ok\n"},
        BadRow{"DecimalComma", "2026-12-22T19:35:04.123+01:00,COM5,1,5.93,23.5,6.00,\"38,5\",ok\n"},
        BadRow{"QuoteInsideAField", "2026-12-22T19:35:04.123+01:00,CO\"M5,1,5.93,23.5,6,38.5,ok\n"},
        // A quote that never closes ends at its line, so it cannot swallow the next rows.
        BadRow{"UnclosedQuote", "2026-12-22T19:35:04.123+01:00,\"COM5,1,5.93,23.5,6,38.5,ok\n"},
        BadRow{"Garbage", "\x01\xFF\xFE garbage\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeasurementCsvReaderTest, ATornLastRowIsSkipped) {
    const CsvReadResult r =
        ParseMeasurementCsv(Csv("2026-12-22T19:35:00.123+01:00,COM5,1,5.93,23.5,6.00,38.50,ok\n"
                                "2026-12-22T19:35:04.123+01:00,COM5,1,5.93,23.5,6.00,38.5"),
                            0);
    EXPECT_EQ(r.points.size(), 1u);
    EXPECT_EQ(r.skippedRows, 1u);
}

TEST(MeasurementCsvReaderTest, RowsBeforeTheWindowAreLeftOutUncounted) {
    const CsvReadResult r =
        ParseMeasurementCsv(Csv("2026-12-15T18:35:00.122Z,COM5,1,5.93,23.5,6.00,38.60,ok\n"
                                "2026-12-15T18:35:00.123Z,COM5,1,5.93,23.5,6.00,38.55,ok\n"
                                "2026-12-22T18:35:00.123Z,COM5,1,5.93,23.5,6.00,38.50,ok\n"),
                            kAt - 7LL * 24 * 3600 * 1000);
    EXPECT_EQ(r.skippedRows, 0u);
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_DOUBLE_EQ(r.points[0].values[kDensity], 38.55);
}

TEST(MeasurementCsvReaderTest, AnotherHeaderGivesNothing) {
    for (const std::string& text :
         {std::string("time,port,address,density\n2026-12-22T19:35:00.123+01:00,COM5,1,38.5\n"),
          std::string(""), std::string("time,port\r\n")}) {
        const CsvReadResult r = ParseMeasurementCsv(text, 0);
        EXPECT_TRUE(r.points.empty());
        EXPECT_NE(r.error, "") << text;
    }
    const CsvReadResult headerOnly = ParseMeasurementCsv(kHeader + "\n", 0);
    EXPECT_EQ(headerOnly.error, "");
    EXPECT_TRUE(headerOnly.points.empty());
}

// The program writes to measurements-2.csv when measurements.csv has another header; the trend
// reads both names and merges them into time order.
TEST(MeasurementCsvReaderTest, ReadsTheRecordFilesOfADirectory) {
    vellicor::test_support::TempDirectory dir("vellicor-trend");
    auto write = [&](const char* name, const std::string& text) {
        std::ofstream(dir.Path() / name, std::ios::binary) << text;
    };
    EXPECT_TRUE(ReadMeasurementRecords(dir.Path(), 0).points.empty()) << "no file";
    write("measurements.csv", "Zeit;Dichte\n2026-12-22;38,5\n");
    write("measurements-2.csv", Csv("2026-12-22T19:35:08.123+01:00,COM5,1,5.93,23.5,6.00,38.48,ok\n"
                                    "broken\n"));
    write("measurements-3.csv",
          Csv("2026-12-22T19:35:04.123+01:00,COM5,1,5.93,23.5,6.00,38.49,ok\n"));
    const RecordReadResult r = ReadMeasurementRecords(dir.Path(), 0);
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_DOUBLE_EQ(r.points[0].values[kDensity], 38.49);
    EXPECT_DOUBLE_EQ(r.points[1].values[kDensity], 38.48);
    EXPECT_EQ(r.skippedRows, 1u);
    EXPECT_EQ(r.notes.size(), 2u) << "the foreign file and the broken row are told";
    EXPECT_TRUE(ReadMeasurementCsv(dir.Path() / "missing.csv", 0).error.starts_with("cannot open"));
}

}  // namespace
}  // namespace trend
