// The communication log RevData/No.1.txt byte for byte: its encoding, header and blocks, what a
// new run of the program adds, and how a failed write is made good by the next one.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "monitor/LogFileSystem.h"
#include "tests/support/LogBlocks.h"
#include "tests/support/MonitorTestbed.h"

namespace {

using vellicor::testing::Block;
using vellicor::testing::Utf16Le;

using namespace std::chrono_literals;
using vellicor::testing::ClockTextAt;
using vellicor::testing::MonitorTestbed;
using vellicor::testing::VirtualTime;

constexpr char16_t kReply[] = u"01 04 08 17 70 09 2E 0F 0A 17 2A 50 86 ";

// Reading slave 1 from 500 ms on: a cycle (reply, 1 s silence, 3 s pause) every 4027 ms; the
// log is written at 1527 ms, 5554 ms, 9581 ms, ...
constexpr VirtualTime kFirstWrite = 1527ms;
constexpr VirtualTime kCycle = 4027ms;

void ReadFromHalfSecond(MonitorTestbed& bed) {
    ASSERT_TRUE(bed.OpenPort());
    bed.Session().AdvanceTo(500ms);
    ASSERT_TRUE(bed.StartReading(u"1"));
}

TEST(LogFile, BlocksOfSeveralCyclesInUtf16LeWithLfAndNoByteOrderMark) {
    MonitorTestbed bed;
    ReadFromHalfSecond(bed);
    bed.Session().AdvanceTo(kFirstWrite + 1ms);
    ASSERT_EQ(bed.LogBytes().substr(0, 4), std::string("F\0i\0", 4));

    bed.Line().Transmitter(1).Config().faults.silent = true;  // cycle 2 gets no reply
    bed.Session().AdvanceTo(kFirstWrite + 3000ms + 15000ms + 1ms);
    bed.Line().Transmitter(1).Config().faults.silent = false;
    bed.Line().Transmitter(1).Config().faults.badCrc = true;  // cycle 3 gets a bad one
    bed.Session().AdvanceTo(kFirstWrite + 3000ms + 15000ms + kCycle + 1ms);

    const std::u16string expected =
        u"File saved time: " + ClockTextAt(kFirstWrite) + u"\n" + Block(1, kReply, u"") +
        Block(2, u"", u"\n Error: No Response( wait time is over )!\n ") +
        Block(3, u"01 04 08 17 70 09 2E 0F 0A 17 2A AF 79 ", u"\n Error: Rx data is NG!\n ");
    EXPECT_EQ(bed.LogBytes(), Utf16Le(expected));
}

TEST(LogFile, NewRunAppendsWithoutHeaderAndNumbersFromOneAgain) {
    MonitorTestbed bed;
    ReadFromHalfSecond(bed);
    bed.Session().AdvanceTo(kFirstWrite + kCycle + 1ms);
    const std::string firstRun = bed.LogBytes();
    ASSERT_EQ(bed.LogText().find(u"( 2 )"), bed.LogText().rfind(u"( "));

    bed.Restart();
    ReadFromHalfSecond(bed);  // the clock is already past it: reading starts at once
    const VirtualTime restartedAt = bed.Session().Now();
    bed.Session().AdvanceTo(restartedAt + 1100ms);
    EXPECT_EQ(bed.LogBytes(), firstRun + Utf16Le(Block(1, kReply, u"")));
}

TEST(LogFile, NothingIsTouchedWhileNoCycleEnds) {
    MonitorTestbed bed;
    ASSERT_TRUE(bed.OpenPort());
    bed.Session().Advance(30s);  // the idle tick ends no cycle with records
    EXPECT_FALSE(std::filesystem::exists(bed.Directory() / "RevData"));
}

TEST(LogFile, CycleThatCouldNotBeWrittenIsWrittenByTheRetryThreeSecondsLater) {
    MonitorTestbed bed;
    // A file where the directory should be: the directory cannot be made, the file not opened.
    std::ofstream(bed.Directory() / "RevData") << "in the way";
    ReadFromHalfSecond(bed);
    bed.Session().AdvanceTo(kFirstWrite + 1ms);
    std::filesystem::remove(bed.Directory() / "RevData");

    bed.Session().AdvanceTo(kFirstWrite + 3000ms - 1ms);
    EXPECT_FALSE(bed.LogExists());
    bed.Session().AdvanceTo(kFirstWrite + 3000ms);
    const std::u16string header = u"File saved time: " + ClockTextAt(kFirstWrite + 3000ms) + u"\n";
    EXPECT_EQ(bed.LogText(), header + Block(1, kReply, u""));
    bed.Session().AdvanceTo(kFirstWrite + kCycle + 1ms);
    EXPECT_EQ(bed.LogText(), header + Block(1, kReply, u"") + Block(2, kReply, u""));
    EXPECT_TRUE(bed.Session().Boxes().empty());
}

// The machine's file system, except that one write takes only the first `limit` bytes, as a
// full disk or an interrupted write does.
class CutWriteFileSystem : public LogFileSystem {
  public:
    CutWriteFileSystem(int cutWrite, std::size_t limit)
        : machine_(CurrentLogFileSystem()), cutWrite_(cutWrite), limit_(limit) {
        SetLogFileSystem(this);
    }
    ~CutWriteFileSystem() override { SetLogFileSystem(nullptr); }

    bool Exists(const std::filesystem::path& path) override { return machine_.Exists(path); }
    bool CreateDirectory(const std::filesystem::path& path) override {
        return machine_.CreateDirectory(path);
    }
    int OpenForWriting(const std::filesystem::path& path) override {
        return machine_.OpenForWriting(path);
    }
    std::size_t Write(int file, const char* data, std::size_t size) override {
        const bool cut = writes_++ == cutWrite_;
        return machine_.Write(file, data, cut ? std::min(size, limit_) : size);
    }
    void Close(int file) override { machine_.Close(file); }
    long ReadStart(const std::filesystem::path& path, char* buffer, std::size_t size) override {
        return machine_.ReadStart(path, buffer, size);
    }
    // The end of the file is looked at as the machine's: a piece this run cut short is
    // continued, never closed as one an earlier run left.
    long ReadEnd(int file, char* buffer, std::size_t size, unsigned long long& fileSize) override {
        return machine_.ReadEnd(file, buffer, size, fileSize);
    }

  private:
    LogFileSystem& machine_;
    int cutWrite_;
    std::size_t limit_;
    int writes_ = 0;
};

struct CutCase {
    const char* what;
    int cutWrite;  // which write of the run (from 0) is cut
    std::size_t limit;
};

TEST(LogFile, WriteCutShortLeavesTheSameFileAsARunWithoutFailure) {
    const VirtualTime end = kFirstWrite + 3 * kCycle + 1ms;  // four cycles written
    std::string reference;
    {
        MonitorTestbed bed;
        ReadFromHalfSecond(bed);
        bed.Session().AdvanceTo(end);
        reference = bed.LogBytes();
        ASSERT_NE(bed.LogText().find(u"( 4 )"), std::u16string::npos);
    }
    const CutCase cases[] = {
        {"a full disk: nothing of cycle 2 is written", 1, 0},
        {"cycle 2 cut after an odd byte count, inside a character", 1, 7},
        {"cycle 2 cut after an even byte count", 1, 8},
        {"a new file cut inside its header", 0, 5},
        {"cycle 3 cut, cycle 2 having been whole", 2, 101},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.what);
        MonitorTestbed bed;
        CutWriteFileSystem files(c.cutWrite, c.limit);
        ReadFromHalfSecond(bed);
        bed.Session().AdvanceTo(end);
        EXPECT_EQ(bed.LogBytes(), reference);
        EXPECT_TRUE(bed.Session().Boxes().empty());
    }
}

}  // namespace
