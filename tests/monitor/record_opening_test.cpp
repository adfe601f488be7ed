// What the monitor does with what it finds at the record files' names when it opens them: a
// record an earlier run left cut short is closed with a line end, so only the cut piece is
// damaged; a link or anything but a regular file is refused at once, and the records wait as
// for any failed write; another monitor writing the same file is told of.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "monitor/MeasurementFormat.h"
#include "monitor/RecordWriting.h"
#include "platform/FileCalls.h"
#include "platform/TextFunctions.h"
#include "platform/headless/Session.h"
#include "resources/ControlIds.h"
#include "tests/support/LogBlocks.h"
#include "tests/support/MonitorTestbed.h"

namespace {

using vellicor::testing::Block;
using vellicor::testing::Utf16Le;

using namespace std::chrono_literals;
using vellicor::testing::MonitorTestbed;
using vellicor::testing::VirtualTime;

namespace fs = std::filesystem;

// The log comparisons are byte for byte, so the space after the last byte counts too.
constexpr char16_t kReply[] = u"01 04 08 17 70 09 2E 0F 0A 17 2A 50 86 ";
// Everything in a good row after its time stamp, for checks that leave the time open. The leading
// comma makes sure the port field is matched whole.
constexpr char kOkRowEnd[] = ",COM1,1,5.93,23.5,6.00,38.50,ok\r\n";
// A complete row of 62 bytes, CR LF included. It serves as an earlier run's record and as a
// measure: sizeof counts the terminating NUL too, so a row's length is sizeof kRow - 1.
constexpr char kRow[] = "2026-03-14T09:26:53.589+01:00,COM1,1,5.93,23.5,6.00,38.50,ok\r\n";
// Reading slave 1 from 500 ms on: the first cycle's records are written at 1527 ms.
constexpr VirtualTime kFirstWrite = 1527ms;

// A block that failed ends with this text, line end and blank included.
const std::u16string kNoResponse = u"\n Error: No Response( wait time is over )!\n ";
const std::u16string kLogStart = u"File saved time:  2026/03/14 09:26:53 \n";

// Binary mode keeps CR LF and the UTF-16 bytes as they are on disk. A file that can't be opened
// reads as an empty string, so a missing record shows up as a failed comparison.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces what is there. The temporary stream is closed at the end of the statement, so the bytes
// are on file before the monitor looks at them.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string CsvHeader() {
    return std::string(measurement::kHeader) + std::string(measurement::kLineEnd);
}

// Needs a testbed whose clock has not passed 500 ms, as both times are absolute. It stops at 1528
// ms, 1 ms after the first write. A failed ASSERT here leaves only this helper; the calling test
// runs on.
void ReadOneCycle(MonitorTestbed& bed) {
    ASSERT_TRUE(bed.OpenPort());
    bed.Session().AdvanceTo(500ms);
    ASSERT_TRUE(bed.StartReading(u"1"));
    bed.Session().AdvanceTo(kFirstWrite + 1ms);
}

std::string ClosedMessage(const fs::path& file) {
    return "vellicor: " + file.string() +
           " ended inside a record cut short; that record was closed with a line end\n";
}

// An empty `closing` means the last record was whole: nothing is added and nothing is reported.
// Both texts are byte strings with a length, because UTF-16 text is full of zero bytes.
struct CutCase {
    const char* what;
    const char* file;     // under RevData
    std::string before;   // the file as the earlier run left it
    std::string closing;  // what this run adds before its own records
};

// Each file must come out as its old bytes untouched, then the closing bytes, then exactly one new
// record.
TEST(RecordOpening, ARecordCutShortIsClosedSoThatOnlyTheCutPieceIsDamaged) {
    const std::string log = Utf16Le(kLogStart + Block(1, kReply));
    // The closing depends on where the cut fell. A row without its LF lacks just that byte. "( 2
    // )Se" is 14 bytes in UTF-16LE; cut to 13 it ends in half an 'e', so a zero byte completes the
    // character before the line end, and the length 3 keeps those zeros in the string. A block cut
    // after its Tx line and one ended by its error line both finish with a line end and a blank,
    // yet only the first is closed, so the last characters alone don't decide.
    const CutCase cases[] = {
        {"a row cut inside a value", "measurements.csv",
         CsvHeader() + kRow + "2026-03-14T09:26:57.616+01:00,COM1,1,5.93,23.5,6.0", "\r\n"},
        {"a row cut between CR and LF", "measurements.csv",
         CsvHeader() + kRow + std::string(kRow, sizeof kRow - 2), "\n"},
        {"a whole row last", "measurements.csv", CsvHeader() + kRow, ""},
        {"a block cut after its Tx line", "No.1.txt",
         log + Utf16Le(u"( 2 )SerialPort: COM1; UnitID: 1 \n Tx: 01 04 00 00 00 04 F1 C9 \n "),
         Utf16Le(u"\n")},
        {"a block cut inside a character", "No.1.txt", log + Utf16Le(u"( 2 )Se").substr(0, 13),
         std::string("\0\n\0", 3)},
        {"a block cut inside its error line", "No.1.txt",
         log + Utf16Le(Block(2, u"") + u"\n Error: No Resp"), Utf16Le(u"\n")},
        {"a block whose error line ends it", "No.1.txt", log + Utf16Le(Block(2, u"", kNoResponse)),
         ""},
        {"a whole block last", "No.1.txt", log, ""},
        {"only the header", "No.1.txt", Utf16Le(kLogStart), ""},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.what);
        MonitorTestbed bed;
        const fs::path file = bed.Directory() / "RevData" / c.file;
        WriteFile(file, c.before);
        // Only one capture can be active at a time, so it must be fetched before the next case
        // starts its own.
        testing::internal::CaptureStderr();
        ReadOneCycle(bed);
        const std::string err = testing::internal::GetCapturedStderr();

        const std::string bytes = ReadFile(file);
        // This has to be an ASSERT: the substr below throws if the file is shorter than the
        // expected beginning.
        ASSERT_EQ(bytes.substr(0, c.before.size() + c.closing.size()), c.before + c.closing);
        const std::string added = bytes.substr(c.before.size() + c.closing.size());
        if (fs::path(c.file).extension() == ".csv") {
            // 62 bytes leave room for one row and no second header.
            EXPECT_EQ(added.size(), sizeof kRow - 1) << added;
            EXPECT_TRUE(added.ends_with(kOkRowEnd)) << added;
        } else {
            // The new block has number 1 even where the old file broke off in block 2, and no
            // second header precedes it: the numbering goes by the run, not by the file.
            EXPECT_EQ(added, Utf16Le(Block(1, kReply)));
        }
        EXPECT_EQ(err, c.closing.empty() ? "" : ClosedMessage(file));
    }
}

// Only the record's own name may not be a link; a link higher up in its path is followed.
TEST(RecordOpening, AFolderRevDataThatIsALinkIsWrittenThrough) {
    MonitorTestbed bed;
    const fs::path elsewhere = bed.Directory() / "other-disk";
    fs::create_directory(elsewhere);
    std::error_code error;
    fs::create_directory_symlink(elsewhere, bed.Directory() / "RevData", error);
    // The error_code overload reports a failure instead of throwing, and the second check makes
    // sure that a link really stands there before the test relies on it.
    if (error || !fs::is_symlink(bed.Directory() / "RevData")) {
        GTEST_SKIP() << "this system makes no folder links here: " << error.message();
    }
    testing::internal::CaptureStderr();
    ReadOneCycle(bed);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    // The header is skipped by length, so its time is not compared.
    EXPECT_EQ(ReadFile(elsewhere / "No.1.txt").substr(Utf16Le(kLogStart).size()),
              Utf16Le(Block(1, kReply)));
    EXPECT_TRUE(ReadFile(elsewhere / "measurements.csv").ends_with(kOkRowEnd));
}

TEST(RecordOpening, ARecordRemovedWhileReadingIsMadeAgainFromItsHeader) {
    MonitorTestbed bed;
    ReadOneCycle(bed);
    const fs::path csv = bed.Directory() / "RevData" / "measurements.csv";
    const fs::path log = bed.Directory() / "RevData" / "No.1.txt";
    // Makes sure the first cycle was written, or the removal below would prove nothing.
    ASSERT_TRUE(ReadFile(csv).ends_with(kOkRowEnd));
    fs::remove(csv);
    fs::remove(log);
    // Advance is relative: 1528 + 4027 = 5555 ms, again 1 ms after a write, as one cycle takes
    // 4027 ms.
    bed.Session().Advance(4027ms);  // the next cycle's records

    const std::string rows = ReadFile(csv);
    EXPECT_TRUE(rows.starts_with(CsvHeader())) << rows;
    // Header plus one row: the row lost with the removed file is not written again.
    EXPECT_EQ(rows.size(), CsvHeader().size() + std::strlen(kRow)) << rows;
    EXPECT_TRUE(ReadFile(log).starts_with(Utf16Le(u"File saved time: ")));
}

#ifndef _WIN32

// `plant` is a plain function pointer, so the lambdas below can't capture and get both paths as
// arguments. `reason` is expected in the error output and in the history alike.
struct RefusedCase {
    const char* what;
    const char* file;  // under RevData
    const char* reason;
    // Puts the thing at `at`; `target` is a file of the user's a link may point at.
    void (*plant)(const fs::path& at, const fs::path& target);
};

// "At once" matters for the FIFO: a blocking open for writing would wait for a reader that never
// comes, and the test would hang.
TEST(RecordOpening, ALinkOrAFifoAtARecordsNameIsRefusedAtOnceAndTheRecordsWait) {
    const RefusedCase cases[] = {
        {"a link to a user's file at the log's name", "No.1.txt", "a symbolic link, not followed",
         [](const fs::path& at, const fs::path& target) { fs::create_symlink(target, at); }},
        {"a link to a user's file at the CSV's name", "measurements.csv",
         "a symbolic link, not followed",
         [](const fs::path& at, const fs::path& target) { fs::create_symlink(target, at); }},
        {"a dangling link at the log's name", "No.1.txt", "a symbolic link, not followed",
         [](const fs::path& at, const fs::path& target) {
             // The name is never created by the test, so a file found there later was made through
             // the link.
             fs::create_symlink(target.parent_path() / "made-by-the-link", at);
         }},
        {"a dangling link at the CSV's name", "measurements.csv", "a symbolic link, not followed",
         [](const fs::path& at, const fs::path& target) {
             fs::create_symlink(target.parent_path() / "made-by-the-link", at);
         }},
        {"a FIFO at the log's name", "No.1.txt", "not a regular file",
         [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"a FIFO at the CSV's name", "measurements.csv", "not a regular file",
         [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        MonitorTestbed bed;
        const fs::path revData = bed.Directory() / "RevData";
        fs::create_directory(revData);
        const fs::path users = bed.Directory() / "users-notes.txt";
        WriteFile(users, "mine\n");
        const fs::path file = revData / c.file;
        c.plant(file, users);
        testing::internal::CaptureStderr();
        ReadOneCycle(bed);
        const std::string err = testing::internal::GetCapturedStderr();

        // Searched for rather than compared whole, so other lines may stand beside it.
        EXPECT_NE(err.find("vellicor: cannot write " + file.string() + ": " + c.reason +
                           "; records kept, retrying\n"),
                  std::string::npos)
            << err;
        EXPECT_NE(bed.Text(IDC_HISTORY)
                      .find(u"记录文件写入失败：" + Utf8ToUtf16(file.string()) + u"（" +
                            Utf8ToUtf16(c.reason) + u"），记录暂存，稍后重试．\r\n"),
                  std::u16string::npos);
        // Writing through the link would have changed this text.
        EXPECT_EQ(ReadFile(users), "mine\n");
        EXPECT_FALSE(fs::exists(bed.Directory() / "made-by-the-link"));

        // Once the thing is gone the waiting records reach a file of their own.
        fs::remove(file);
        // This ends at 4528 ms, before the second cycle's write at 5554 ms, so what arrives is the
        // first cycle's record, kept and retried.
        bed.Session().Advance(3s);
        if (fs::path(c.file).extension() == ".csv") {
            EXPECT_TRUE(ReadFile(file).ends_with(kOkRowEnd));
        } else {
            EXPECT_TRUE(ReadFile(file).ends_with(Utf16Le(Block(1, kReply))));
        }
        // symlink_status doesn't follow links, so the record itself must be a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    }
}

#endif

TEST(RecordOpening, AnotherMonitorWritingTheSameRecordIsToldOfOnceAndDoesNotStopIt) {
    MonitorTestbed bed;
    const fs::path csv = bed.Directory() / "RevData" / "measurements.csv";
    WriteFile(csv, CsvHeader());
    // The other monitor: a lock on the record's lock file, as every monitor takes.
    fs::path lockFile = csv;
    // += appends to the file name, giving measurements.csv.lock; /= would make it a path below the
    // CSV.
    lockFile += ".lock";
    const int other = platform::OpenFile(lockFile, true);
    ASSERT_GE(other, 0);
    // The lock is held by this same process, so the test needs locks that conflict between two
    // open handles and not just between processes.
    ASSERT_EQ(platform::TryLockFile(other), platform::LockOutcome::Taken);

    testing::internal::CaptureStderr();
    ReadOneCycle(bed);
    bed.Session().Advance(4027ms);
    const std::string err = testing::internal::GetCapturedStderr();
    // Closed only now, so the lock was held through both cycles.
    platform::CloseFile(other);

    // Compared whole after two writes, which proves that the notice came once.
    EXPECT_EQ(err, "vellicor: another monitor writes to " + csv.string() +
                       " too; the records of both follow one another in it\n");
    const std::string bytes = ReadFile(csv);
    // Two rows of 62 bytes after the header: neither cycle was held back or lost.
    EXPECT_EQ(bytes.size(), CsvHeader().size() + 2 * (sizeof kRow - 1));
    EXPECT_TRUE(bytes.ends_with(kOkRowEnd));
}

}  // namespace
