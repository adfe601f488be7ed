// What the operator gets when the record files cannot be written for a while: the waiting
// bytes reach the files by the retry timer, or by the last write when the window ends; the
// history panel tells of each failure once and of its end; the waiting bytes and the panel stay
// bounded.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/VellicorDlg.h"
#include "monitor/CommLog.h"
#include "monitor/MeasurementRecord.h"
#include "monitor/RecordFile.h"
#include "monitor/RecordWriting.h"
#include "platform/TextFunctions.h"
#include "platform/headless/Session.h"
#include "resources/ControlIds.h"
#include "tests/support/FaultyLogFileSystem.h"
#include "tests/support/LogBlocks.h"
#include "tests/support/MonitorTestbed.h"

namespace {

using vellicor::testing::Block;

using namespace std::chrono_literals;
using vellicor::testing::ClockTextAt;
using vellicor::testing::FaultyLogFileSystem;
using vellicor::testing::MonitorTestbed;
using vellicor::testing::VirtualTime;

constexpr char16_t kReply[] = u"01 04 08 17 70 09 2E 0F 0A 17 2A 50 86 ";
constexpr char kOkRowEnd[] = ",COM1,1,5.93,23.5,6.00,38.50,ok\r\n";

// Reading slave 1 from 500 ms on: a cycle every 4027 ms, its records written at 1527 ms,
// 5554 ms, ...; the failure that starts the retry timer at 1527 ms makes it tick at 4527 ms,
// 7527 ms, ...
constexpr VirtualTime kFirstWrite = 1527ms;
constexpr VirtualTime kCycle = 4027ms;

std::u16string Blocks(int count) {
    std::u16string text;
    for (int i = 1; i <= count; ++i) {
        text += Block(i, kReply);
    }
    return text;
}

// The log's text after its header line, which holds the moment the file was made.
std::u16string AfterHeader(const std::u16string& log) {
    const std::size_t end = log.find(u'\n');
    if (log.rfind(u"File saved time: ", 0) != 0 || end == std::u16string::npos) {
        return u"<no header>";
    }
    return log.substr(end + 1);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string CsvPath(MonitorTestbed& bed) {
    return (bed.Directory() / "RevData" / "measurements.csv").string();
}

std::u16string Full(const std::filesystem::path& path) {
    return Utf8ToUtf16(path.string());
}

int Count(const std::u16string& text, const std::u16string& piece) {
    int n = 0;
    for (std::size_t at = text.find(piece); at != std::u16string::npos;
         at = text.find(piece, at + piece.size())) {
        ++n;
    }
    return n;
}

int Count(const std::string& text, const std::string& piece) {
    int n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size())) {
        ++n;
    }
    return n;
}

void ReadFromHalfSecond(MonitorTestbed& bed) {
    ASSERT_TRUE(bed.OpenPort());
    bed.Session().AdvanceTo(500ms);
    ASSERT_TRUE(bed.StartReading(u"1"));
}

TEST(RecordBacklog, RetryTimerWritesEverythingAfterReadingStoppedAndTheFaultCleared) {
    MonitorTestbed bed;
    FaultyLogFileSystem files;
    files.FailOpen(EACCES);
    ReadFromHalfSecond(bed);
    bed.Session().AdvanceTo(kFirstWrite + 3 * kCycle + 1ms);  // four cycles, none written
    ASSERT_TRUE(bed.StopReading());
    ASSERT_FALSE(bed.LogExists());

    files.Clear();
    bed.Session().Advance(3s);
    EXPECT_EQ(AfterHeader(bed.LogText()), Blocks(4));
    EXPECT_EQ(Count(ReadFile(CsvPath(bed)), kOkRowEnd), 4);
    EXPECT_FALSE(bed.Session().IsTimerRunning(bed.Dlg(), RECORD_RETRY_TIMER_ID));
    EXPECT_TRUE(bed.Session().Boxes().empty());
}

struct EndCase {
    const char* what;
    std::function<bool(MonitorTestbed&)> end;
};

TEST(RecordBacklog, LastWriteWhenTheWindowEndsTakesTheBacklogAndTheCycleInProgress) {
    const EndCase cases[] = {
        {"the close box", [](MonitorTestbed& b) { return b.Session().CloseBox(b.Dlg()); }},
        {"Escape", [](MonitorTestbed& b) { return b.Session().PressEscape(b.Dlg()); }},
        {"Enter", [](MonitorTestbed& b) { return b.Session().PressEnter(b.Dlg()); }},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        MonitorTestbed bed;
        FaultyLogFileSystem files;
        files.FailOpen(ENOSPC);
        ReadFromHalfSecond(bed);
        // Two cycles read; the third request is on the line, its reply not yet in.
        bed.Session().AdvanceTo(kFirstWrite + kCycle + 3000ms + 10ms);
        files.Clear();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(c.end(bed));
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(AfterHeader(bed.LogText()),
                  Blocks(2) + Block(3, u"", u"\n Error: No Response( wait time is over )!\n "));
        EXPECT_EQ(Count(ReadFile(CsvPath(bed)), kOkRowEnd), 2);
        EXPECT_EQ(err.find("lost"), std::string::npos) << err;
    }
}

// In a folder that takes no new files, RevData cannot be made: the panel names that reason, not
// the missing folder that the file's open meets next.
TEST(RecordBacklog, PanelNamesWhyTheRecordFolderCannotBeMade) {
    MonitorTestbed bed;
    FaultyLogFileSystem files;
    files.FailCreateDirectory(EACCES);
    testing::internal::CaptureStderr();
    ReadFromHalfSecond(bed);
    bed.Session().AdvanceTo(kFirstWrite + 1ms);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::filesystem::path log = bed.Directory() / "RevData" / "No.1.txt";
    EXPECT_EQ(bed.Text(IDC_HISTORY)
                  .rfind(HistorySeparator + ClockTextAt(kFirstWrite) + u"记录文件写入失败：" +
                             Full(log) + u"（Permission denied），记录暂存，稍后重试．\r\n",
                         0),
              0u);
    EXPECT_NE(err.find("cannot write " + log.string() + ": Permission denied;"), std::string::npos)
        << err;
    EXPECT_FALSE(bed.LogExists());
}

// The window run modally, as the program runs it: the adapter is pulled while the third request
// is on the line, and the operator closes the window while the port's box is up and nobody
// answers it. The box goes with the window, the run ends then, and the last write comes at that
// end, with the request on the line.
TEST(RecordBacklog, ClosingWithAPortsBoxUpEndsTheRunAndTheLastWriteComesAtItsEnd) {
    const EndCase cases[] = {
        {"the close box", [](MonitorTestbed& b) { return b.Session().CloseBox(b.Dlg()); }},
        {"Escape", [](MonitorTestbed& b) { return b.Session().PressEscape(b.Dlg()); }},
        {"Enter", [](MonitorTestbed& b) { return b.Session().PressEnter(b.Dlg()); }},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        MonitorTestbed bed({.createWindow = false});
        VirtualTime closedAt{-1};
        bed.Session().WhenDialogOpens(102, [&](platform::headless::DialogDriver& main) {
            ReadFromHalfSecond(bed);
            bed.Session().AdvanceTo(kFirstWrite + kCycle + 3000ms + 10ms);
            bed.Session().WhenNextBoxShows([&](platform::headless::BoxDriver& box) {
                closedAt = box.Now();
                EXPECT_TRUE(c.end(bed));
                box.Advance(60s);
            });
            bed.Line().Port(1).Unplug();
            main.Advance(60s);
        });
        bed.Dlg().DoModal();

        EXPECT_EQ(bed.Session().Now(), closedAt);
        ASSERT_EQ(bed.Session().Boxes().size(), 1u);
        EXPECT_EQ(bed.Session().Boxes()[0].caption, u"Application Error");
        EXPECT_EQ(AfterHeader(bed.LogText()),
                  Blocks(2) + Block(3, u"", u"\n Error: No Response( wait time is over )!\n "));
    }
}

TEST(RecordBacklog, LastWriteThatFailsSaysOnStandardErrorHowManyBytesAreLost) {
    MonitorTestbed bed;
    FaultyLogFileSystem files;
    files.FailOpen(EROFS, "No.1");
    ReadFromHalfSecond(bed);
    bed.Session().AdvanceTo(kFirstWrite + kCycle + 1ms);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(bed.Session().CloseBox(bed.Dlg()));
    const std::string err = testing::internal::GetCapturedStderr();

    const std::size_t lost = 2 * Blocks(2).size();
    EXPECT_EQ(err, "vellicor: " + (bed.Directory() / "RevData" / "No.1.txt").string() + ": " +
                       std::to_string(lost) +
                       " bytes of records are lost (Read-only file system)\n");
    EXPECT_FALSE(bed.LogExists());
}

TEST(RecordBacklog, PanelAndStandardErrorTellOfAFailureOnceAndOfItsEndOnce) {
    MonitorTestbed bed;
    FaultyLogFileSystem files;
    files.FailOpen(ENOSPC, "No.1");
    testing::internal::CaptureStderr();
    ReadFromHalfSecond(bed);
    bed.Session().AdvanceTo(kFirstWrite + 1ms);
    const std::filesystem::path log = bed.Directory() / "RevData" / "No.1.txt";
    const std::u16string failure = HistorySeparator + ClockTextAt(kFirstWrite) +
                                   u"记录文件写入失败：" + Full(log) +
                                   u"（No space left on device），记录暂存，稍后重试．\r\n";
    EXPECT_EQ(bed.Text(IDC_HISTORY).rfind(failure, 0), 0u) << "on top after the first failed write";
    bed.Session().AdvanceTo(kFirstWrite + 2 * kCycle + 1ms);  // three cycles fail

    files.Clear();
    const VirtualTime retry = kFirstWrite + 3 * 3000ms;  // 10527 ms, before the next cycle ends
    bed.Session().AdvanceTo(retry + 1ms);
    bed.Session().AdvanceTo(kFirstWrite + 4 * kCycle + 1ms);  // and two more cycles written
    const std::string err = testing::internal::GetCapturedStderr();

    const std::u16string panel = bed.Text(IDC_HISTORY);
    const std::u16string recovery =
        HistorySeparator + ClockTextAt(retry) + u"记录文件恢复写入：" + Full(log) + u"．\r\n";
    EXPECT_EQ(Count(panel, u"记录文件写入失败"), 1);
    EXPECT_EQ(Count(panel, failure), 1);
    EXPECT_EQ(Count(panel, u"记录文件恢复写入"), 1);
    EXPECT_EQ(Count(panel, recovery), 1);
    EXPECT_EQ(err, "vellicor: cannot write " + log.string() +
                       ": No space left on device; records kept, retrying\n"
                       "vellicor: " +
                       log.string() + " written again\n");
    EXPECT_EQ(AfterHeader(bed.LogText()), Blocks(5));
    EXPECT_TRUE(bed.Session().Boxes().empty());
}

TEST(RecordBacklog, BacklogKeepsItsNewestRecordsWithinItsBoundAndTellsWhatWasDropped) {
    MonitorTestbed bed;
    FaultyLogFileSystem files;
    files.FailOpen(ENOSPC, "No.1");
    // Days of failed cycles, as one waiting piece just under the bound.
    RecordWriteEvents ignored;
    const std::size_t old = kRecordBacklogLimit - 100;
    CommLogRecord.file.Append(std::string(old, 'x'), ignored);
    testing::internal::CaptureStderr();
    ReadFromHalfSecond(bed);
    bed.Session().AdvanceTo(kFirstWrite + 1ms);
    EXPECT_LE(CommLogRecord.file.BacklogBytes(), kRecordBacklogLimit);

    files.Clear();
    bed.Session().AdvanceTo(kFirstWrite + 3000ms + 1ms);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string log = (bed.Directory() / "RevData" / "No.1.txt").string();

    EXPECT_EQ(AfterHeader(bed.LogText()), Blocks(1));
    EXPECT_NE(err.find("vellicor: " + log +
                       ": more than 64 MiB wait to be written; dropping the "
                       "oldest\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("vellicor: " + log + " written again; " + std::to_string(old) +
                       " bytes of the oldest records were dropped\n"),
              std::string::npos)
        << err;
    EXPECT_NE(bed.Text(IDC_HISTORY)
                  .find(u"记录文件恢复写入：" + Utf8ToUtf16(log) + u"，最早的 " +
                        Utf8ToUtf16(std::to_string(old)) + u" 字节已丢弃．\r\n"),
              std::u16string::npos);
}

// A file format for the record file alone: single bytes, a two-byte header.
std::string TwoByteHeader() {
    return "H\n";
}
const RecordFileFormat kPlainFormat{"RevData", "plain", ".txt", TwoByteHeader, false, nullptr};

TEST(RecordBacklog, APiecePartlyWrittenIsKeptWhenNewerOnesAreDropped) {
    vellicor::testing::TemporaryCurrentDirectory directory;
    FaultyLogFileSystem files;
    RecordFile file(&kPlainFormat);
    RecordWriteEvents events;
    files.LimitWrites(5);  // the header and the first 3 bytes of the first piece
    file.Append("AAAAAAAAAA", events);
    EXPECT_TRUE(file.Write().failureBegan);
    file.Append(std::string(kRecordBacklogLimit - 5, 'B'), events);
    file.Append("CCCC", events);  // past the bound: the B piece goes, not the rest of A
    EXPECT_TRUE(events.droppingBegan);

    files.Clear();
    const RecordWriteEvents written = file.Write();
    EXPECT_TRUE(written.recovered);
    EXPECT_EQ(written.droppedBytes, kRecordBacklogLimit - 5);
    EXPECT_FALSE(file.HasBacklog());
    const std::string bytes = ReadFile(directory.Path() / "RevData" / "plain.txt");
    EXPECT_EQ(bytes.size(), 16u);
    EXPECT_TRUE(bytes == "H\nAAAAAAAAAACCCC") << bytes.substr(0, 40);
}

TEST(RecordBacklog, APiecePartlyWrittenToAFileThatIsThenDeletedGoesWholeIntoTheNewFile) {
    vellicor::testing::TemporaryCurrentDirectory directory;
    const std::filesystem::path path = directory.Path() / "RevData" / "plain.txt";
    FaultyLogFileSystem files;
    RecordFile file(&kPlainFormat);
    RecordWriteEvents events;
    files.LimitWrites(5);
    file.Append("AAAAAAAAAA", events);
    file.Append("BB", events);
    EXPECT_TRUE(file.Write().failureBegan);
    ASSERT_EQ(ReadFile(path), "H\nAAA");

    std::filesystem::remove(path);
    files.Clear();
    EXPECT_TRUE(file.Write().recovered);
    EXPECT_EQ(ReadFile(path), "H\nAAAAAAAAAABB");
}

TEST(HistoryPanel, OnlyRequestEntriesAreCutOncePastTwentyThousandCharacters) {
    MonitorTestbed bed;
    // Every request answered by an exception: no values entry ever cuts the panel.
    bed.Line().Transmitter(1).Config().faults.exceptionCode = 2;
    ReadFromHalfSecond(bed);
    std::size_t longest = 0;
    bool cut = false;
    std::size_t previous = 0;
    for (int cycle = 0; cycle < 320; ++cycle) {
        bed.Session().Advance(kCycle);
        const std::size_t length = bed.Text(IDC_HISTORY).size();
        longest = std::max(longest, length);
        cut = cut || length < previous;
        previous = length;
    }
    EXPECT_TRUE(cut);
    EXPECT_GT(longest, kHistoryPanelLimit);  // request entries still go past 10000 first
    EXPECT_LE(longest, kHistoryPanelUntrimmedLimit);
}

}  // namespace
