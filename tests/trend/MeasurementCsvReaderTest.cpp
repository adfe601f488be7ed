// Reading the measurement record: the header, RFC 4180 quoting and line ends, times with their
// offsets, gaps, the 7-day window, and rows that cannot be read (skipped, never fatal).

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "tests/support/TempDirectory.h"
#include "trend/MeasurementCsvReader.h"

namespace trend {
namespace {

// Comes from the reader's own constant, while the rows in these tests spell out their columns by
// hand; a change to the columns has to be made in both.
const std::string kHeader(kMeasurementCsvHeader);
// 2026-12-22T18:35:00.123Z
constexpr std::int64_t kAt = 1'797'964'500'123;

// The line end given here closes the header alone; rows bring their own, which lets a test mix
// them.
std::string Csv(const std::string& rows, const std::string& eol = "\n") {
    return kHeader + eol + rows;
}

// The offsets differ but the rows are four seconds apart in UTC: 19:35:00 at +01:00 is 18:35:00,
// and 13:35:08 at -05:00 is 18:35:08. A start time of 0 keeps them all.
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
    // The two rows with a failure status stay in the series as points with a time but no values,
    // so that a chart can break its line there.
    for (int i : {1, 2}) {
        EXPECT_EQ(r.points[i].unixMilliseconds, kAt + 4000 * i) << i;
        EXPECT_TRUE(r.points[i].IsGap()) << i;
        for (double v : r.points[i].values) {
            EXPECT_TRUE(std::isnan(v)) << "a gap, not 0";
        }
    }
    // The last row has no milliseconds and an offset without a colon. It reads as 18:35:12.000Z,
    // which is 12 seconds after kAt less kAt's 123 ms.
    EXPECT_EQ(r.points[3].unixMilliseconds, kAt + 12000 - 123);
    EXPECT_EQ(r.points[3].comNumber, 12);
    EXPECT_DOUBLE_EQ(r.points[3].values[kDensity], -327.67);
}

// The byte order mark must not spoil the match of the header, and quotes must not change a field's
// meaning: \"38.50\" is still a number, and an empty pair of quotes in the second row still counts
// as no value.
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

// The row text includes its own line end, because the test joins it directly between two good
// rows.
struct BadRow {
    const char* name;
    const char* row;
};

class BadRows : public ::testing::TestWithParam<BadRow> {};

// Each bad row sits between two good ones, which are still read.
TEST_P(BadRows, AreSkippedAndCountedWhileTheirNeighboursAreRead) {
    // The good rows differ in time and density, so finding 38.49 as the second point proves that
    // reading resumed at the right place after the bad row.
    const std::string good1 = "2026-12-22T19:35:00.123+01:00,COM5,1,5.93,23.5,6.00,38.50,ok\n";
    const std::string good2 = "2026-12-22T19:35:08.123+01:00,COM5,1,5.93,23.5,6.00,38.49,ok\n";
    const CsvReadResult r = ParseMeasurementCsv(Csv(good1 + GetParam().row + good2), 0);
    EXPECT_EQ(r.skippedRows, 1u);
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_FLOAT_EQ(r.points[1].values[kDensity], 38.49f);
}

// Apart from the garbage, each row departs from a readable one in a single way, so that one check
// alone has to refuse it. The decimal comma is quoted to keep the count at eight fields and leave
// the number itself as the fault. The status is compared with its case, so OK is not ok.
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

// The cut falls inside the density, and 38.5 is still a valid number; it is the missing status
// field that gives the tear away. A row cut there must not enter the series with a shortened
// value.
TEST(MeasurementCsvReaderTest, ATornLastRowIsSkipped) {
    const CsvReadResult r =
        ParseMeasurementCsv(Csv("2026-12-22T19:35:00.123+01:00,COM5,1,5.93,23.5,6.00,38.50,ok\n"
                                "2026-12-22T19:35:04.123+01:00,COM5,1,5.93,23.5,6.00,38.5"),
                            0);
    EXPECT_EQ(r.points.size(), 1u);
    EXPECT_EQ(r.skippedRows, 1u);
}

// The window starts exactly seven days before kAt, at 18:35:00.123Z on 15 December, and includes
// that moment: the row one millisecond earlier is dropped and the row on it is the first point.
// Old rows are not faulty, hence no skipped row.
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

// The first text has a plausible row below its foreign header; it must not be read, as its columns
// could mean something else. Empty text also counts as a wrong header.
TEST(MeasurementCsvReaderTest, AnotherHeaderGivesNothing) {
    for (const std::string& text :
         {std::string("time,port,address,density\n2026-12-22T19:35:00.123+01:00,COM5,1,38.5\n"),
          std::string(""), std::string("time,port\r\n")}) {
        const CsvReadResult r = ParseMeasurementCsv(text, 0);
        EXPECT_TRUE(r.points.empty());
        EXPECT_NE(r.error, "") << text;
    }
    // A record that has been started but holds no rows yet is valid, so it gives no points and no
    // error.
    const CsvReadResult headerOnly = ParseMeasurementCsv(kHeader + "\n", 0);
    EXPECT_EQ(headerOnly.error, "");
    EXPECT_TRUE(headerOnly.points.empty());
}

// The header ends with a lone CR and the rows take the four line ends in turn. CR CR LF must not
// leave an empty row that is counted as skipped. Seconds run from 10 to 59, which keeps every time
// valid and two digits wide.
TEST(MeasurementCsvReaderTest, ALoneCrAndCrCrLfEndRowsToo) {
    std::string rows;
    const char* ends[] = {"\r\n", "\n", "\r", "\r\r\n"};
    for (int i = 0; i < 50; ++i) {
        rows += "2026-12-22T19:35:" + std::to_string(10 + i) + ".123+01:00,COM5,1,5.93,23.5,6.00," +
                "38.50,ok" + ends[i % 4];
    }
    const CsvReadResult r = ParseMeasurementCsv(Csv(rows, "\r"), 0);
    EXPECT_EQ(r.skippedRows, 0u);
    EXPECT_EQ(r.points.size(), 50u);
}

// Rows the transmitter cannot have sent, and rows dated more than a day ahead of the clock,
// count as bad rows: one of them must not turn or squeeze the window.
TEST(MeasurementCsvReaderTest, ValuesBeyondTheRegistersAndRowsFromTheFutureAreBad) {
    // The values are P20, temperature, pressure and density. The first two cases sit on the limits
    // in both directions, which are still good; the next four each put one value a single display
    // step beyond its limit, such as 327.68 for a density. 1.79e308 is a finite double, so the
    // range check has to catch it rather than a test for infinity.
    const std::string prefix = "2026-12-22T19:35:04.123+01:00,COM5,1,";
    const struct {
        const char* values;
        bool good;
    } cases[] = {
        {"32.77,327.7,32.77,327.67", true}, {"-32.77,-327.7,-32.77,-327.67", true},
        {"32.78,23.5,6.00,38.50", false},   {"5.93,-327.8,6.00,38.50", false},
        {"5.93,23.5,32.78,38.50", false},   {"5.93,23.5,6.00,327.68", false},
        {"5.93,23.5,6.00,1.79e308", false}, {"5.93,23.5,6.00,-1.79e308", false},
    };
    for (const auto& c : cases) {
        const CsvReadResult r = ParseMeasurementCsv(Csv(prefix + c.values + ",ok\n"), 0);
        EXPECT_EQ(r.points.size(), c.good ? 1u : 0u) << c.values;
        EXPECT_EQ(r.skippedRows, c.good ? 0u : 1u) << c.values;
    }
    const std::string text =
        Csv("2026-12-22T18:35:00.123Z,COM5,1,5.93,23.5,6.00,38.50,ok\n"
            "2026-12-23T18:35:00.123Z,COM5,1,5.93,23.5,6.00,38.50,ok\n"
            "2026-12-23T18:35:00.124Z,COM6,1,5.93,23.5,6.00,38.50,ok\n"
            "2099-01-01T00:00:00.000Z,COM5,1,5.93,23.5,6.00,38.50,ok\n");
    // The latest time allowed is passed in, so the result does not depend on the real clock. The
    // row exactly one day after kAt is taken, the one a millisecond later is not, even though it
    // is on another port.
    const measurement::ParseResult r = measurement::ParseRecord(text, 0, kAt + 24 * 3600 * 1000);
    EXPECT_EQ(r.points.size(), 2u) << "up to a day ahead is taken";
    EXPECT_EQ(r.skippedRows, 2u);
}

class RecordFiles : public ::testing::Test {
  protected:
    // Binary mode keeps the line ends as given on Windows too. The stream is a temporary, so the
    // file is flushed and closed before the path is returned.
    std::filesystem::path Write(const char* name, const std::string& text) {
        const std::filesystem::path file = dir.Path() / name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    // The hour is fixed at 18, so times rise with the argument only up to 3599; from 3600 on they
    // start again at 18:00:00.
    static std::string Row(int second, const char* density, const char* end = "\r\n") {
        char text[128];
        std::snprintf(text, sizeof text,
                      "2026-12-22T18:%02d:%02d.000Z,COM5,1,5.93,23.5,6.00,%s,ok%s",
                      second / 60 % 60, second % 60, density, end);
        return text;
    }
    // As the latest time allowed, this switches off the limit on rows from the future.
    static constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    static constexpr std::int64_t kRowBase = kAt - 123 - 35 * 60'000;  // Row(0): 18:00:00Z

    vellicor::test_support::TempDirectory dir{"vellicor-trend"};
};

// Read from the end backwards a block at a time, a file gives what its text gives, whatever the
// blocks' size: rows and line ends across block boundaries, an overlong row, a stray quote.
TEST_F(RecordFiles, ReadBackwardsInBlocksAFileGivesWhatItsTextGives) {
    std::string rows;
    const char* ends[] = {"\r\n", "\n", "\r", "\r\r\n"};
    for (int i = 0; i < 40; ++i) {
        rows += Row(i, i % 2 ? "38.50" : "38.49", ends[i % 4]);
        if (i == 10) {
            // Begins like a good row but is longer than the longest row the reader accepts, so it
            // must be dropped as one bad row however many blocks it spans.
            rows += "2026-12-22T18:00:10.500Z,COM5,1,5.93,23.5,6.00,38.50,ok," +
                    std::string(3 * measurement::kLongestRow, 'x') + "\r\n";
        }
        if (i == 20) {
            rows += "2026-12-22T18:00:20.500Z,\"COM5,1,5.93,23.5,6,38.5,ok\r\n";
        }
    }
    rows += "2026-12-22T18:00:59.000Z,COM5,1,5.93";  // torn by a crash
    const std::string text = "\xEF\xBB\xBF" + Csv(rows, "\r\n");
    const std::filesystem::path file = Write("measurements.csv", text);
    // Parsing the whole text serves as the reference. The three skipped rows are the overlong one,
    // the one with the open quote and the torn one at the end.
    const CsvReadResult expected = ParseMeasurementCsv(text, 0);
    ASSERT_EQ(expected.points.size(), 40u);
    ASSERT_EQ(expected.skippedRows, 3u);
    // A block of one byte puts a boundary between every two bytes, so also between CR and LF; the
    // other sizes cut the rows at varying places. Comparing by index also checks that points read
    // backwards come out oldest first.
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{100},
                                    std::size_t{5000}, std::size_t{1} << 20}) {
        RecordReadOptions options;
        options.blockBytes = block;
        const RecordReadResult r = ReadMeasurementCsv(file, 0, kMax, options);
        ASSERT_EQ(r.points.size(), expected.points.size()) << block;
        EXPECT_EQ(r.skippedRows, expected.skippedRows) << block;
        for (std::size_t i = 0; i < r.points.size(); ++i) {
            EXPECT_EQ(r.points[i].unixMilliseconds, expected.points[i].unixMilliseconds) << block;
            EXPECT_DOUBLE_EQ(r.points[i].values[kDensity], expected.points[i].values[kDensity]);
        }
    }
}

// Only the week is kept, and the reading stops at the first block of older rows: a record of
// years costs what its last week costs.
TEST_F(RecordFiles, ReadingStopsAtTheFirstBlockOfOlderRows) {
    std::string rows;
    for (int i = 0; i < 2000; ++i) {
        rows += Row(i, "38.50");
    }
    const std::filesystem::path file = Write("measurements.csv", Csv(rows));
    // The start is inclusive, so rows 1990 to 1999 remain, ten in all.
    const std::int64_t since = kRowBase + 1990 * 1000;  // 18:00:00Z + 1990 s
    RecordReadOptions options;
    options.blockBytes = 512;
    std::uint64_t lowest = ~std::uint64_t{0};
    options.afterBlock = [&](std::uint64_t offset) { lowest = std::min(lowest, offset); };
    const RecordReadResult r = ReadMeasurementCsv(file, since, kMax, options);
    EXPECT_EQ(r.points.size(), 10u);
    EXPECT_EQ(r.skippedRows, 0u);
    // A row takes 57 bytes, so the ten kept ones fill 570, a little more than one block of 512.
    // Four blocks leave room for the block in which older rows are met, yet are a small part of
    // the roughly 114,000 bytes.
    EXPECT_GT(lowest, std::filesystem::file_size(file) - 4 * 512) << "read no further back";
}

TEST_F(RecordFiles, AFileCutShortWhileItIsReadKeepsWhatWasRead) {
    std::string rows;
    for (int i = 0; i < 200; ++i) {
        rows += Row(i, "38.50");
    }
    const std::filesystem::path file = Write("measurements.csv", Csv(rows));
    RecordReadOptions options;
    options.blockBytes = 1000;
    int blocks = 0;
    // Cutting the file from this hook makes the moment repeatable. After two blocks of 1000 bytes
    // about 35 rows have been read; the file then shrinks from over 11,000 bytes to 3000, so the
    // next block lies beyond its end.
    options.afterBlock = [&](std::uint64_t) {
        if (++blocks == 2) {
            std::filesystem::resize_file(file, 3000);
        }
    };
    const RecordReadResult r = ReadMeasurementCsv(file, 0, kMax, options);
    EXPECT_GT(r.points.size(), 10u);
    EXPECT_LT(r.points.size(), 200u);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_NE(r.notes[0].find("shrank"), std::string::npos) << r.notes[0];
    // The newest row was read before the cut and must survive it.
    EXPECT_EQ(r.points.back().unixMilliseconds, kRowBase + 199 * 1000);
}

#ifndef _WIN32
// A FIFO named like a record file is refused at once (opening it would wait for a writer), a
// link to a regular file is read, a dangling link is noted; the files after them are read.
TEST_F(RecordFiles, AFifoIsRefusedWithoutWaitingAndLinksToFilesAreRead) {
    ASSERT_EQ(::mkfifo((dir.Path() / "measurements.csv").c_str(), 0600), 0);
    // The target's name is not that of a record file, so its row is read once, through the link,
    // and not a second time by itself.
    const std::filesystem::path target = Write("elsewhere.csv", Csv(Row(1, "38.40")));
    std::filesystem::create_symlink(target, dir.Path() / "measurements-2.csv");
    std::filesystem::create_symlink(dir.Path() / "gone.csv", dir.Path() / "measurements-3.csv");
    Write("measurements-4.csv", Csv(Row(2, "38.30")));
    const ChartReadResult r = ReadMeasurementRecords(dir.Path(), 0, kMax);
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_FLOAT_EQ(r.points[0].values[kDensity], 38.40f);
    EXPECT_FLOAT_EQ(r.points[1].values[kDensity], 38.30f);
    // The notes follow the order of the file names, and neither failure keeps measurements-4.csv
    // from being read.
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_NE(r.notes[0].find("measurements.csv: not a regular file"), std::string::npos);
    EXPECT_NE(r.notes[1].find("measurements-3.csv: cannot open"), std::string::npos);
}
#endif

// A huge sparse file: memory follows the rows kept, and a stretch without any row ends the
// reading instead of scanning gigabytes of nothing.
TEST_F(RecordFiles, AHugeSparseFileIsReadFromItsEndWithoutItsSizeInMemory) {
    const std::filesystem::path file = Write("measurements.csv", Csv(Row(1, "38.40")));
#ifdef _WIN32
    std::filesystem::resize_file(file, std::uint64_t{256} << 20);  // Wine makes no larger ones
#else
    // Growing the file leaves a hole that reads as zero bytes and takes no room on file systems
    // with sparse files.
    std::filesystem::resize_file(file, std::uint64_t{64} << 30);
#endif
    // The line end comes first to close the run of zeros; without it the new row would be the tail
    // of one gigantic line.
    std::ofstream(file, std::ios::binary | std::ios::app) << "\r\n" << Row(2, "38.30");
    const RecordReadResult r = ReadMeasurementCsv(file, 0, kMax);
    // Row 1 lies before the hole and is not reached. The start time is 0, so it is the stretch
    // without rows that ends the reading, not the window.
    ASSERT_EQ(r.points.size(), 1u);
    EXPECT_FLOAT_EQ(r.points[0].values[kDensity], 38.30f);
    // Space reserved in proportion to the file's size would far exceed this bound.
    EXPECT_LT(r.points.capacity(), 10000u);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_NE(r.notes[0].find("no row"), std::string::npos) << r.notes[0];
}

// The program writes to measurements-2.csv when measurements.csv has another header; the trend
// reads both names and merges them into time order.
TEST_F(RecordFiles, ReadsTheRecordFilesOfADirectory) {
    EXPECT_TRUE(ReadMeasurementRecords(dir.Path(), 0, kMax).points.empty()) << "no file";
    Write("measurements.csv", "Zeit;Dichte\n2026-12-22;38,5\n");
    Write("measurements-2.csv", Csv("2026-12-22T19:35:08.123+01:00,COM5,1,5.93,23.5,6.00,38.48,ok\n"
                                    "broken\n"));
    // This file comes later by name but its row is four seconds earlier, so the expected order
    // below holds only if the points are sorted by time across files.
    Write("measurements-3.csv",
          Csv("2026-12-22T19:35:04.123+01:00,COM5,1,5.93,23.5,6.00,38.49,ok\n"));
    const ChartReadResult r = ReadMeasurementRecords(dir.Path(), 0, kMax);
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_FLOAT_EQ(r.points[0].values[kDensity], 38.49f);
    EXPECT_FLOAT_EQ(r.points[1].values[kDensity], 38.48f);
    EXPECT_EQ(r.skippedRows, 1u);
    EXPECT_EQ(r.notes.size(), 2u) << "the foreign file and the broken row are told";
    // A missing file is reported as a note and not thrown; at(0) makes the test fail cleanly when
    // there is no note.
    EXPECT_TRUE(
        ReadMeasurementCsv(dir.Path() / "missing.csv", 0, kMax).notes.at(0).find("cannot open") !=
        std::string::npos);
}

}  // namespace
}  // namespace trend
