// The measurement record RevData/measurements.csv byte for byte: a row for every transaction of
// the periodic reading as it ends, the same rows for the listeners, nothing lost when writing
// fails for a while, and files of another kind left alone.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/MeasurementRecord.h"
#include "resources/ControlIds.h"
#include "tests/support/FaultyLogFileSystem.h"
#include "tests/support/MonitorTestbed.h"

namespace {

using namespace std::chrono_literals;
using vellicor::testing::FaultyLogFileSystem;
using vellicor::testing::MonitorTestbed;
using vellicor::testing::VirtualTime;

// Runs the periodic reading on virtual time and compares the file it leaves with expected bytes.
// Every run builds its own testbed, starts the reading at 500 ms and advances to moments derived
// from kFirstRow and kCycle, so the number of finished transactions is known before the file is
// read. Faults in the transmitter or in the file system are switched between two advances. The
// expected sizes rest on successful COM1 rows being 62 bytes long.
constexpr char kHeader[] =
    "time,port,address,p20_bara,temperature_c,pressure_bara,density_kg_m3,status\r\n";

// Reading slave 1 from 500 ms on: a reply ends its transaction at 1527 ms, and a cycle takes
// 4027 ms while the transmitter answers.
constexpr VirtualTime kFirstRow = 1527ms;
// 1027 ms from a request to the end of its transaction, then a pause of 3000 ms before the next
// request.
constexpr VirtualTime kCycle = 4027ms;

// The local time zone for one test: two hours east of UTC, no daylight saving.
class LocalZone {
  public:
    // The old value is copied because the pointer from getenv may not survive the change of the
    // environment. hadOne_ keeps a TZ that was set but empty apart from one that was not set.
    explicit LocalZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            previous_ = old;
            hadOne_ = true;
        }
        SetZone(zone);
    }
    ~LocalZone() { SetZone(hadOne_ ? previous_.c_str() : nullptr); }

  private:
    // null: no TZ.
    static void SetZone(const char* zone) {
#ifdef _WIN32
        // An empty value removes the variable here, so null needs no branch of its own.
        _putenv_s("TZ", zone != nullptr ? zone : "");
        _tzset();
#else
        if (zone != nullptr) {
            setenv("TZ", zone, 1);
        } else {
            unsetenv("TZ");
        }
        // The C library may keep the zone it read before; tzset makes it read TZ again.
        tzset();
#endif
    }

    std::string previous_;
    bool hadOne_ = false;
};

std::string ReadFile(const std::filesystem::path& path) {
    // Binary mode keeps CR LF as two bytes on every platform. A file that does not exist reads as
    // an empty text, so it shows up as a failed comparison.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::filesystem::path Csv(MonitorTestbed& bed, const char* name = "measurements.csv") {
    return bed.Directory() / "RevData" / name;
}

// The fixed start puts the first row at 500 + 1027 = 1527 ms. A failed ASSERT here returns from
// this helper, not from the test that called it.
void ReadFromHalfSecond(MonitorTestbed& bed) {
    ASSERT_TRUE(bed.OpenPort());
    bed.Session().AdvanceTo(500ms);
    ASSERT_TRUE(bed.StartReading(u"1"));
}

// Keeps copies of the rows, so they can be examined after later transactions. It is registered by
// address and has to be removed before it goes out of scope.
class RowCollector : public MeasurementListener {
  public:
    void OnMeasurement(const MeasurementRow& row) override { rows.push_back(row); }
    std::vector<MeasurementRow> rows;
};

TEST(MeasurementRecord, OneRowPerTransactionAsItEndsWithTheValuesAsShown) {
    // POSIX zones count westwards, so ABC-2 lies two hours east of UTC. It is declared before the
    // testbed, so the zone is set before the program starts and restored after the testbed is
    // gone.
    LocalZone zone("ABC-2");
    MonitorTestbed bed;
    RowCollector collector;
    AddMeasurementListener(&collector);
    // A reference into the transmitter's settings: the assignments below act on the running
    // transmitter. Each one is made after a row has ended and before the next request goes out 3 s
    // later, so a fault meets a whole transaction.
    auto& faults = bed.Line().Transmitter(1).Config().faults;
    ReadFromHalfSecond(bed);
    bed.Session().AdvanceTo(kFirstRow);
    EXPECT_EQ(ReadFile(Csv(bed)), std::string(kHeader) +
                                      "2024-05-01T10:00:01.527+02:00,COM1,1,5.93,23.5,6.00,38.50,"
                                      "ok\r\n")
        << "written when the reply is evaluated";

    faults.silent = true;  // the next request times out 15 s after it went out at 4527 ms
    bed.Session().AdvanceTo(kFirstRow + 3000ms + 15000ms);
    faults.silent = false;
    faults.badCrc = true;  // rejected
    bed.Session().AdvanceTo(kFirstRow + 3000ms + 15000ms + kCycle);
    faults.badCrc = false;
    faults.exceptionCode = 2;  // an exception instead of values
    bed.Session().AdvanceTo(kFirstRow + 3000ms + 15000ms + 2 * kCycle);
    faults.exceptionCode.reset();
    // From 32768 up the expected texts are the raw value minus 65535: 65035 gives -500
    // thousandths, shown as -0.50; 65535 gives 0.0; 32768 gives -32767 hundredths, shown as
    // -327.67. 999 thousandths round to 1.00.
    bed.Line().Transmitter(1).Config().inputRegisters = {65535 - 500, 65535, 32768, 999};
    bed.Session().AdvanceTo(kFirstRow + 3000ms + 15000ms + 3 * kCycle);

    EXPECT_EQ(ReadFile(Csv(bed)),
              std::string(kHeader) +
                  "2024-05-01T10:00:01.527+02:00,COM1,1,5.93,23.5,6.00,38.50,ok\r\n"
                  "2024-05-01T10:00:19.527+02:00,COM1,1,,,,,no_response\r\n"
                  "2024-05-01T10:00:23.554+02:00,COM1,1,,,,,bad_reply\r\n"
                  // The exception reply is 8 bytes shorter: it ends 8 ms earlier.
                  "2024-05-01T10:00:27.573+02:00,COM1,1,,,,,bad_reply\r\n"
                  "2024-05-01T10:00:31.600+02:00,COM1,1,1.00,0.0,-0.50,-327.67,ok\r\n");
    // The window shows the same texts.
    EXPECT_EQ(bed.Text(IDC_PRESSURE), u"-0.50");
    EXPECT_EQ(bed.Text(IDC_DENSITY), u"-327.67");

    ASSERT_EQ(collector.rows.size(), 5u);
    const MeasurementRow& last = collector.rows.back();
    // The session's clock starts at 1714550400000, which is 08:00 UTC; the row's time stays in UTC
    // and the offset is kept beside it.
    EXPECT_EQ(last.unixMilliseconds, 1714550400000 + 31600);
    EXPECT_EQ(last.utcOffsetSeconds, 7200);
    EXPECT_EQ(last.comNumber, 1);
    EXPECT_EQ(last.slaveAddress, 1);
    EXPECT_EQ(last.p20 + " " + last.temperature + " " + last.pressure + " " + last.density,
              "1.00 0.0 -0.50 -327.67");
    EXPECT_EQ(collector.rows[1].status, MeasurementStatus::NoResponse);
    EXPECT_EQ(collector.rows[2].status, MeasurementStatus::BadReply);
    EXPECT_EQ(collector.rows[2].density, "");

    RemoveMeasurementListener(&collector);
    // Long enough for one more row to end, so an unchanged count shows that the removal took
    // effect.
    bed.Session().Advance(kCycle);
    EXPECT_EQ(collector.rows.size(), 5u);
}

TEST(MeasurementRecord, TimeCarriesTheLocalOffsetEitherSideOfUtc) {
    struct Case {
        std::int64_t milliseconds;
        std::int32_t offset;
        const char* text;
    };
    // The offset is added to the UTC time before the date is taken: 19800 s turn 08:00 into 13:30.
    // Milliseconds are padded to three digits, 5 becoming 005.
    const Case cases[] = {
        {1714550401527, 0, "2024-05-01T08:00:01.527+00:00"},
        {1714550401005, 5 * 3600 + 1800, "2024-05-01T13:30:01.005+05:30"},
        {1714550401999, -3 * 3600, "2024-05-01T05:00:01.999-03:00"},
        {1709164800000, -3600, "2024-02-28T23:00:00.000-01:00"},  // back over a leap day
        {951782400000, 0, "2000-02-29T00:00:00.000+00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatIsoLocalTime(c.milliseconds, c.offset), c.text);
    }
}

struct FaultCase {
    const char* what;
    std::function<void(FaultyLogFileSystem&)> fault;
};

TEST(MeasurementRecord, RowsThatCouldNotBeWrittenFollowInOrderOnceWritingWorksAgain) {
    // The rows end at 1527, 5554, 9581 and 13608 ms. The end, 16609 ms, is just after the fifth
    // request and well before its reply, so there are four rows.
    const VirtualTime end = kFirstRow + 3 * kCycle + 3001ms;
    std::string reference;
    {
        MonitorTestbed bed;
        ReadFromHalfSecond(bed);
        bed.Session().AdvanceTo(end);
        reference = ReadFile(Csv(bed));
        // A row is 29 characters of time, 8 of port and address with their commas, 21 of values
        // and 4 of status and line end: 62.
        ASSERT_EQ(reference.size(), std::string(kHeader).size() + 4 * 62);
    }
    // The limits stop the output at two kinds of place: 5 bytes into the 77-byte header, and 30
    // bytes into the first row.
    const FaultCase cases[] = {
        {"the file cannot be opened", [](FaultyLogFileSystem& f) { f.FailOpen(EACCES, "meas"); }},
        {"a full disk inside the header", [](FaultyLogFileSystem& f) { f.LimitWrites(5); }},
        {"a full disk inside a row",
         [](FaultyLogFileSystem& f) { f.LimitWrites(std::string(kHeader).size() + 30); }},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        MonitorTestbed bed;
        FaultyLogFileSystem files;
        // Set before the reading starts, so the first attempt to write already meets the fault.
        c.fault(files);
        ReadFromHalfSecond(bed);
        bed.Session().AdvanceTo(kFirstRow + kCycle + 1ms);  // two rows, not or partly written
        files.Clear();
        bed.Session().AdvanceTo(end);
        // Equality with the undisturbed run rules out a lost row, a changed order and a repeated
        // beginning of the header or row that was cut off.
        EXPECT_EQ(ReadFile(Csv(bed)), reference);
        EXPECT_TRUE(bed.Session().Boxes().empty());
    }
}

struct ExistingCase {
    const char* what;
    std::vector<std::pair<const char*, std::string>> files;  // before the run
    const char* writtenTo;
    std::string before;  // what the file written to held
    bool toldOnStderr;
};

TEST(MeasurementRecord, AFileOfAnotherKindIsLeftAloneForTheNextFreeName) {
    const std::string foreign = "date,value\r\n2024-04-30,1\r\n";
    // The text after the header is no valid row: the header alone has to be enough for the file to
    // be continued.
    const std::string ours = std::string(kHeader) + "earlier run\r\n";
    const ExistingCase cases[] = {
        {"another header", {{"measurements.csv", foreign}}, "measurements-2.csv", "", true},
        {"another header twice",
         {{"measurements.csv", foreign}, {"measurements-2.csv", foreign}},
         "measurements-3.csv",
         "",
         true},
        {"our header, an earlier run",
         {{"measurements.csv", ours}},
         "measurements.csv",
         ours,
         false},
        {"empty", {{"measurements.csv", ""}}, "measurements.csv", kHeader, false},
    };
    for (const ExistingCase& c : cases) {
        SCOPED_TRACE(c.what);
        MonitorTestbed bed;
        std::filesystem::create_directory(bed.Directory() / "RevData");
        for (const auto& [name, content] : c.files) {
            // The temporary stream closes at the end of the statement, so the content is in the
            // file before the program looks at it.
            std::ofstream(Csv(bed, name), std::ios::binary) << content;
        }
        // Started before the reading, so a message about the chosen file is caught whenever it
        // comes. Google Test allows one capture at a time, hence the matching GetCapturedStderr in
        // every round.
        testing::internal::CaptureStderr();
        ReadFromHalfSecond(bed);
        bed.Session().AdvanceTo(kFirstRow + kCycle + 1ms);
        const std::string err = testing::internal::GetCapturedStderr();

        for (const auto& [name, content] : c.files) {
            if (std::string(name) != c.writtenTo) {
                EXPECT_EQ(ReadFile(Csv(bed, name)), content) << name;
            }
        }
        const std::string written = ReadFile(Csv(bed, c.writtenTo));
        // An empty text stands for a file that did not exist and so begins with the header. The
        // existing empty file is expected to gain the header too, which is why its case names
        // kHeader.
        const std::string start = c.before.empty() ? std::string(kHeader) : c.before;
        EXPECT_EQ(written.substr(0, start.size()), start);
        // Two rows, ended at 1527 and 5554 ms, follow what was there; an earlier run's content is
        // appended to, not replaced.
        EXPECT_EQ(written.size(), start.size() + 2 * 62);
        EXPECT_EQ(
            err.find(std::string("writing ") + Csv(bed, c.writtenTo).string()) != std::string::npos,
            c.toldOnStderr)
            << err;
    }
}

}  // namespace
