// The master's port table over the scripted comm device: starting, stopping and resuming the
// monitoring of a port by its COM number, and opening afresh a port whose device was lost.

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include "platform/CrossThread.h"
#include "protocol/ModbusMaster.h"
#include "serial/PortTable.h"
#include "serial/testing/BoxRecorder.h"
#include "serial/testing/FakeCommDevice.h"
#include "tests/serial/SerialTestSupport.h"

using serial::testing::BoxRecorder;
using serial::testing::CommOp;
using serial::testing::ScopedFakeComm;
using serial_test::Bytes;
using serial_test::RecordingWindow;

namespace {

// Drives a CModbusMaster's port table through StartPort, StopPort and Reset, with scripted lines
// standing in for devices. The fixture makes a recording window the master's owner, so bytes a
// monitor thread reads from a line end up in window.Messages(), and error boxes in boxes.
// StartPort and StopPort answer 0 for success and 1 for refusal; the tests then read the outcome
// back through PortRecordAt and the line's counters. The threads work in their own time, so Settle
// has to run before messages or a device's loss are checked.
class PortTableTest : public ::testing::Test {
  protected:
    PortTableTest() { master.ownerWindow = &window; }

    // A time-out marks the test as failed but returns only from this helper; the calling test goes
    // on with its next statement.
    static void Settle() { ASSERT_TRUE(platform::WaitUntilQuiet(std::chrono::seconds(5))); }

    // Members are destroyed in reverse order: the master goes first, so the window, the scripted
    // lines and the recorder still exist while its ports shut down.
    BoxRecorder boxes;
    ScopedFakeComm comm;
    RecordingWindow window;
    CModbusMaster master;
};

TEST_F(PortTableTest, ANewRecordHoldsAClosedPortAndNoStations) {
    // The return value is the new record's index, so COM3 gets 0 and COM5 gets 1.
    EXPECT_EQ(master.AppendPortRecord(3), 0);
    EXPECT_EQ(master.AppendPortRecord(5), 1);

    KVRSERIAL_PORT_INFO& record = master.PortRecordAt(1);
    EXPECT_EQ(record.portNumber, 5);
    EXPECT_FALSE(record.port.portHandle);
    EXPECT_FALSE(record.port.thread);
    EXPECT_EQ(record.hasStations, 0);
    for (std::uint8_t address : record.addresses) {
        EXPECT_EQ(address, 0);
    }
    // With two records the valid indices are 0 and 1; 2 is the first one past the end, and a
    // negative index is caught as well.
    EXPECT_THROW(master.PortRecordAt(2), std::invalid_argument);
    EXPECT_THROW(master.PortRecordAt(-1), std::invalid_argument);
}

TEST_F(PortTableTest, PortZeroIsRefusedAndLeavesTheTableAlone) {
    master.AppendPortRecord(3);
    EXPECT_EQ(master.StartPort(0, 0), 1);
    // The size stays at 1: no record is appended for number 0, whereas another unknown number gets
    // one.
    EXPECT_EQ(master.portTable.size(), 1u);
}

TEST_F(PortTableTest, AnUnknownPortNumberGetsARecordAndIsOpened) {
    // Naming a line makes it exist for the scripted device; a number never named fails to open.
    comm.Line(7);
    master.AppendPortRecord(3);
    master.AppendPortRecord(5);

    EXPECT_EQ(master.StartPort(7, 0), 0);

    ASSERT_EQ(master.portTable.size(), 3u);
    EXPECT_EQ(master.PortRecordAt(2).portNumber, 7);
    EXPECT_TRUE(master.PortRecordAt(2).port.thread);
    EXPECT_TRUE(comm.Line(7).IsOpen());
}

TEST_F(PortTableTest, StoppingSuspendsWithoutClosingAndStartingAgainResumesTheSameThread) {
    comm.Line(4);
    master.AppendPortRecord(4);
    ASSERT_EQ(master.StartPort(4, 0), 0);
    Settle();  // the thread has purged the line at its start and waits
    // Holding the pointer lets the test tell a resumed thread from a new one later on.
    const std::shared_ptr<CPortThread> thread = master.PortRecordAt(0).port.thread;

    EXPECT_EQ(master.StopPort(4), 0);
    EXPECT_EQ(thread->SuspendCount(), 1);
    EXPECT_TRUE(comm.Line(4).IsOpen());
    // The bytes come in while the port is stopped. They have to stay with the line, undelivered,
    // until the restart below.
    comm.Line(4).PushReceived({0x0A, 0x0B});
    Settle();
    EXPECT_EQ(window.Count(), 0u);

    EXPECT_EQ(master.StartPort(4, 0), 0);
    Settle();
    EXPECT_EQ(master.PortRecordAt(0).port.thread, thread);
    EXPECT_EQ(thread->SuspendCount(), 0);
    EXPECT_EQ(comm.Line(4).OpenCount(), 1);  // the first opening's device stays in use
    EXPECT_EQ(window.Messages(), Bytes(4, {0x0A, 0x0B}));
}

TEST_F(PortTableTest, StoppingTwiceAndStartingOnceLeavesTheThreadRunning) {
    comm.Line(4);
    // The table is empty here, so StartPort itself appends the record that is read at index 0
    // below.
    ASSERT_EQ(master.StartPort(4, 0), 0);

    EXPECT_EQ(master.StopPort(4), 0);
    EXPECT_EQ(master.StopPort(4), 0);
    EXPECT_EQ(master.StartPort(4, 0), 0);

    // One start has to undo both stops. If a suspension were left over from the second stop, the
    // count would be 1 and the thread would stay halted.
    EXPECT_EQ(master.PortRecordAt(0).port.thread->SuspendCount(), 0);
}

TEST_F(PortTableTest, APortHeldByAnotherProgramIsNotStartedAndTheNextStartTriesAgain) {
    // The failure applies to one opening only, which is why the second StartPort below succeeds
    // without further scripting.
    comm.Line(2).FailNext(CommOp::Open, EBUSY);
    master.AppendPortRecord(2);

    EXPECT_EQ(master.StartPort(2, 0), 1);
    // The record stays in the table without a thread, and the next start uses that same record at
    // index 0.
    EXPECT_FALSE(master.PortRecordAt(0).port.thread);
    EXPECT_EQ(boxes.Count(), 0u);

    EXPECT_EQ(master.StartPort(2, 0), 0);
    EXPECT_TRUE(master.PortRecordAt(0).port.thread);
}

TEST_F(PortTableTest, PortsWithoutAThreadAreNeitherStoppedNorResumed) {
    comm.Line(3);
    // The record exists, so the refusals for COM3 come from its missing thread and not from an
    // unknown number.
    master.AppendPortRecord(3);

    EXPECT_EQ(master.StopPort(3), 1);      // never opened
    EXPECT_EQ(master.StopPort(9), 1);      // unknown
    EXPECT_EQ(master.StartPort(3, 1), 1);  // "was open", but there is no thread
    EXPECT_FALSE(comm.Line(3).IsOpen());
}

TEST_F(PortTableTest, WasOpenOnlyResumes) {
    comm.Line(3);
    ASSERT_EQ(master.StartPort(3, 0), 0);
    ASSERT_EQ(master.StopPort(3), 0);

    EXPECT_EQ(master.StartPort(3, 1), 0);
    EXPECT_EQ(master.PortRecordAt(0).port.thread->SuspendCount(), 0);
    // The count is still 1: with a second argument of 1 the start resumed the thread and left the
    // open device as it was.
    EXPECT_EQ(comm.Line(3).OpenCount(), 1);
}

TEST_F(PortTableTest, ALostDeviceIsOpenedAfreshByTheNextOpening) {
    auto& line = comm.Line(5);
    ASSERT_EQ(master.StartPort(5, 0), 0);
    Settle();
    line.Unplug();
    Settle();
    ASSERT_EQ(boxes.Count(), 1u);
    // Stopping still succeeds after the loss, because the thread outlives its device.
    ASSERT_EQ(master.StopPort(5), 0);
    const std::uint8_t stale[] = {0x01, 0x04};
    master.PortRecordAt(0).port.QueueWrite(stale, 2);  // never reaches the lost device

    // Still unplugged: the opening fails silently and the thread stays suspended.
    EXPECT_EQ(master.StartPort(5, 0), 1);
    EXPECT_EQ(master.PortRecordAt(0).port.thread->SuspendCount(), 1);

    line.Replug();
    EXPECT_EQ(master.StartPort(5, 0), 0);
    Settle();
    // Two openings: the first start and the one after the replug. The attempt made while the
    // device was unplugged does not count.
    EXPECT_EQ(line.OpenCount(), 2);
    EXPECT_FALSE(master.PortRecordAt(0).port.DeviceLost());
    const std::uint8_t frame[] = {0x01, 0x03};
    master.PortRecordAt(0).port.QueueWrite(frame, 2);
    Settle();  // the reply comes after its request has gone out
    line.PushReceived({0x33});
    Settle();
    EXPECT_EQ(window.Messages(), Bytes(5, {0x33}));
    // Only the frame queued after the reopening goes out; the stale {0x01, 0x04} must not be sent
    // to the new device.
    EXPECT_EQ(line.WrittenFrames(), (std::vector<std::vector<std::uint8_t>>{{0x01, 0x03}}));
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST_F(PortTableTest, ResetEndsTheThreadsEvenOfSuspendedPorts) {
    comm.Line(1);
    comm.Line(2);
    ASSERT_EQ(master.StartPort(1, 0), 0);
    ASSERT_EQ(master.StartPort(2, 0), 0);
    ASSERT_EQ(master.StopPort(2), 0);
    Settle();
    // These copies keep the thread objects alive once Reset has emptied the table, so their exit
    // codes can still be read.
    const auto first = master.PortRecordAt(0).port.thread;
    const auto second = master.PortRecordAt(1).port.thread;

    master.Reset();

    EXPECT_TRUE(master.portTable.empty());
    EXPECT_EQ(first->ExitCode(), 100u);
    // This thread was suspended when Reset came, yet it has to finish with the same code as the
    // running one.
    EXPECT_EQ(second->ExitCode(), 100u);
    EXPECT_FALSE(comm.Line(2).IsOpen());
}

}  // namespace
