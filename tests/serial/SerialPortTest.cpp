// The serial port object against the scripted comm device: line settings, the message protocol
// to the owner, the error boxes of every failing call, and the bookkeeping the headless clock
// relies on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/CrossThread.h"
#include "platform/WorkerActivity.h"
#include "serial/SerialPort.h"
#include "serial/testing/BoxRecorder.h"
#include "serial/testing/FakeCommDevice.h"
#include "tests/serial/SerialTestSupport.h"

using serial::testing::BoxRecorder;
using serial::testing::CommOp;
using serial::testing::FakeLine;
using serial::testing::ScopedFakeComm;
using serial_test::Bytes;
using serial_test::PortMessage;
using serial_test::RecordingWindow;
using serial_test::ServeUntil;

namespace {

// Exercises one CSerialPort at a time against a scripted FakeLine, from opening and line settings
// through reading and writing to failures, suspension and destruction. Start opens the port and
// launches its monitor thread; bytes pushed into the line then reach the owner window as messages,
// and frames given to QueueWrite show up in line.WrittenFrames(). A failing call is armed with
// FailNext before the step that runs into it, and the resulting box is compared with the text
// built by ErrorBoxText. Messages are served on the test's own thread inside Settle or ServeUntil,
// so one of these has to run before the window is examined.
std::u16string ErrorBoxText(const std::u16string& where, const std::u16string& systemText,
                            int port) {
    std::u16string number;
    for (char c : std::to_string(port)) {
        number += static_cast<char16_t>(c);
    }
    return u"WARNING:  " + where + u" Failed with the following error: \n" + systemText +
           u"\nPort: " + number + u"\n";
}

// The tests keep their ports as local variables, so a port and its thread are gone before the
// window and the scripted lines are destroyed.
class SerialPortTest : public ::testing::Test {
  protected:
    // Boxes are recorded before the ports exist and after they are gone.
    BoxRecorder boxes;
    ScopedFakeComm comm;
    RecordingWindow window;

    // Opens the port on COM n and starts its thread; waits until the thread is in its wait.
    void Start(CSerialPort& port, UINT n) {
        ASSERT_EQ(port.Open(&window, n), 1);
        ASSERT_TRUE(port.StartMonitorThread());
        // The thread purges the line when it starts. A byte pushed before it reaches its wait
        // could be thrown away, so tests push only after this.
        ASSERT_TRUE(comm.Line(n).WaitUntilThreadWaits());
    }

    // The headless clock's condition: every worker idle, every message served.
    static void Settle() { ASSERT_TRUE(platform::WaitUntilQuiet(std::chrono::seconds(5))); }
};

TEST_F(SerialPortTest, OpeningAPortThatDoesNotExistFailsWithoutABox) {
    CSerialPort port;
    // No test line named COM7 has been created, which is what makes the port missing.
    EXPECT_EQ(port.Open(&window, 7), 0);
    EXPECT_FALSE(port.portHandle);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(SerialPortTest, OpeningSetsTheLineTo9600N81AndEveryReadReturnsAtOnce) {
    FakeLine& line = comm.Line(12);
    CSerialPort port;
    // No thread is started in this test, so what follows is the work of Open alone.
    ASSERT_EQ(port.Open(&window, 12), 1);

    EXPECT_EQ(line.LastDevicePath(), u"\\\\.\\COM12");
    EXPECT_EQ(line.LastSettingsText(), u"baud=9600 parity=N data=8 stop=1");
    const DCB state = line.State();
    EXPECT_EQ(state.baudRate, 9600u);
    EXPECT_EQ(state.parity, NOPARITY);
    EXPECT_EQ(state.byteSize, 8);
    EXPECT_EQ(state.stopBits, ONESTOPBIT);
    // Received bytes and CTS changes are the only events the port asks the driver for.
    EXPECT_EQ(line.EventMask(), EV_RXCHAR | EV_CTS);
    // A read of a byte the driver holds returns at once; a 512-byte write at 9600 baud
    // (about 533 ms) completes within the write time-out.
    const CommTimeouts t = line.Timeouts();
    EXPECT_EQ(t.readIntervalTimeout, MAXDWORD);
    EXPECT_EQ(t.readTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.readTotalTimeoutConstant, 0u);
    // With a start bit, 8 data bits and a stop bit, 512 bytes are 5120 bits, or about 533 ms at
    // 9600 baud. The bound of 600 ms leaves some 67 ms to spare.
    EXPECT_GE(t.writeTotalTimeoutMultiplier * 512 + t.writeTotalTimeoutConstant, 600u);
    EXPECT_EQ(port.writeBufferSize, 512u);
    EXPECT_GE(line.PurgeCount(), 1);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(SerialPortTest, OpeningAgainWhileTheThreadExistsChangesNothing) {
    comm.Line(2);
    CSerialPort port;
    Start(port, 2);
    // Raw addresses are enough here: a second opening that replaced the device or the buffer would
    // show as a changed pointer.
    serial::CommDevice* handle = port.portHandle.get();
    std::uint8_t* buffer = port.writeBuffer.get();

    // Reports success, although nothing is opened or configured again.
    EXPECT_EQ(port.Open(&window, 2), 1);
    EXPECT_EQ(port.portHandle.get(), handle);
    EXPECT_EQ(port.writeBuffer.get(), buffer);
    EXPECT_EQ(comm.Line(2).OpenCount(), 1);
}

// One step of the configuration, the error it is made to fail with, and the two parts of the box
// text that follow from it.
struct ConfigurationFailure {
    CommOp op;
    int error;
    const char16_t* where;
    const char16_t* systemText;
    bool settingsTextReached;  // the later steps are skipped
};

class ConfigurationFailureTest : public SerialPortTest,
                                 public ::testing::WithParamInterface<ConfigurationFailure> {};

TEST_P(ConfigurationFailureTest, ShowsOneBoxNamingTheStepAndLeavesThePortOpen) {
    const ConfigurationFailure& row = GetParam();
    FakeLine& line = comm.Line(3);
    // Armed before Open, because Open runs through the whole configuration in one call.
    line.FailNext(row.op, row.error);
    CSerialPort port;

    // A configuration failure does not make the opening fail: the result is still 1 and the device
    // stays open, with the box as the only sign.
    EXPECT_EQ(port.Open(&window, 3), 1);

    EXPECT_TRUE(line.IsOpen());
    ASSERT_EQ(boxes.Count(), 1u);
    const auto box = boxes.Boxes()[0];
    EXPECT_EQ(box.text, ErrorBoxText(row.where, row.systemText, 3));
    EXPECT_EQ(box.caption, u"Application Error");
    EXPECT_EQ(box.type, MB_OK | MB_ICONERROR);
    EXPECT_EQ(box.owner, nullptr);
    // The settings text reaches the line in the BuildState step. It is therefore empty when an
    // earlier step failed, and present when BuildState or SetState did.
    EXPECT_EQ(!line.LastSettingsText().empty(), row.settingsTextReached);
    // The time-outs are set before the event mask, so a failure there leaves the mask at 0.
    if (row.op == CommOp::SetTimeouts) {
        EXPECT_EQ(line.EventMask(), 0u);
    }
    // 38400 is the rate the scripted line starts with. Seeing it unchanged shows that 9600 was
    // never applied, even when only the last step failed.
    EXPECT_EQ(line.State().baudRate, 38400u);  // the driver's settings stay
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, ConfigurationFailureTest,
    ::testing::Values(ConfigurationFailure{CommOp::SetTimeouts, EINVAL, u"SetCommTimeouts()",
                                           u"Invalid argument", false},
                      ConfigurationFailure{CommOp::SetEventMask, ENOTTY, u"SetCommMask()",
                                           u"Inappropriate ioctl for device", false},
                      ConfigurationFailure{CommOp::GetState, EIO, u"GetCommState()",
                                           u"Input/output error", false},
                      ConfigurationFailure{CommOp::BuildState, EINVAL, u"BuildCommDCB()",
                                           u"Invalid argument", true},
                      ConfigurationFailure{CommOp::SetState, EINVAL, u"SetCommState()",
                                           u"Invalid argument", true}));

TEST_F(SerialPortTest, ABurstOf13BytesGives13MessagesInArrivalOrder) {
    FakeLine& line = comm.Line(5);
    CSerialPort port;
    Start(port, 5);
    // The final 0xFF has to arrive as 255; a sign extension on the way would turn it into -1.
    const std::vector<int> reply = {0x01, 0x04, 0x08, 0x00, 0x64, 0x00, 0xC8,
                                    0x01, 0x2C, 0x01, 0x90, 0x3A, 0xFF};

    line.PushReceived(std::vector<std::uint8_t>(reply.begin(), reply.end()));
    Settle();

    EXPECT_EQ(window.Messages(), Bytes(5, reply));
}

TEST_F(SerialPortTest, OnlyTheMonitoredLineEventsAreSentAndACtsChangeAlone) {
    FakeLine& line = comm.Line(6);
    CSerialPort port;
    Start(port, 6);

    // Four events are raised together, but only CTS is in the port's mask. One message is left,
    // with 0 as its first parameter and the port number 6 as its second.
    line.RaiseEvents(EV_CTS | EV_RING | EV_BREAK | EV_ERR);
    Settle();

    EXPECT_EQ(window.Messages(), (std::vector<PortMessage>{{WM_PORT_CTS, 0, 6}}));
}

// The largest frame a port queues, with bytes that differ along it.
std::vector<std::uint8_t> LargestFrame() {
    std::vector<std::uint8_t> frame(512);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // Multiplying by 7 makes neighbouring bytes differ and runs through all 256 values before
        // repeating: index 36 gives 252, and index 37 gives 259, stored as 3.
        frame[i] = static_cast<std::uint8_t>(i * 7);
    }
    return frame;
}

TEST_F(SerialPortTest, AQueuedFrameIsWrittenWholeAndAnOversizedOneIsRefused) {
    FakeLine& line = comm.Line(1);
    CSerialPort port;
    Start(port, 1);
    const std::vector<std::uint8_t> largest = LargestFrame();
    // One byte more than the write buffer holds.
    std::vector<std::uint8_t> oversized(513, 0xEE);

    port.QueueWrite(largest.data(), 512);
    // The first frame has to be out before the second is queued, so that the refusal cannot affect
    // it.
    Settle();
    port.QueueWrite(oversized.data(), 513);
    Settle();

    // The oversized request is dropped whole; a version cut to 512 bytes would appear here as a
    // second frame.
    EXPECT_EQ(line.WrittenFrames(), std::vector<std::vector<std::uint8_t>>{largest});
}

TEST_F(SerialPortTest, ARequestQueuedWhileTheThreadWaitsGoesOutAtOnceAfterOnePurge) {
    FakeLine& line = comm.Line(1);
    CSerialPort port;
    Start(port, 1);
    const std::vector<std::uint8_t> largest = LargestFrame();
    // Lets the line accept a whole frame inside the QueueWrite call, without the monitor thread.
    line.WriteAtOnceUpTo(512);
    // Opening and thread start have purged already, so only the difference from here on counts.
    const int purgesBefore = line.PurgeCount();

    port.QueueWrite(largest.data(), 512);

    // Written before the thread could have run: nobody served it.
    EXPECT_EQ(line.WrittenFrames(), std::vector<std::vector<std::uint8_t>>{largest});
    EXPECT_EQ(line.PurgeCount(), purgesBefore + 1);
    EXPECT_TRUE(line.WaitUntilThreadWaits());
}

TEST_F(SerialPortTest, TheRestOfARequestTheDriverTookInPartGoesOutFromTheThreadUnpurged) {
    FakeLine& line = comm.Line(1);
    CSerialPort port;
    Start(port, 1);
    const std::vector<std::uint8_t> frame = {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9};
    // The line accepts 3 of the 8 bytes in the queuing call, which leaves 5 for the thread.
    line.WriteAtOnceUpTo(3);
    const int purgesBefore = line.PurgeCount();

    port.QueueWrite(frame.data(), 8);
    Settle();

    // Two writes with no byte lost or repeated: 01 04 00 from the queuing call, then 00 00 04 F1
    // C9 from the thread.
    EXPECT_EQ(line.WrittenFrames(),
              (std::vector<std::vector<std::uint8_t>>{{frame.begin(), frame.begin() + 3},
                                                      {frame.begin() + 3, frame.end()}}));
    // Both parts belong to one request, so the purge count rises by one and not by two.
    EXPECT_EQ(line.PurgeCount(), purgesBefore + 1);
}

// One call that fails while the port is running. The flags say whether a queued frame or a
// received byte sets it off, and which thread makes the call.
struct ThreadFailure {
    CommOp op;
    int error;
    const char16_t* where;
    const char16_t* systemText;
    bool triggeredByWrite;
    std::vector<int> delivered;  // of the received byte 0x42
    bool writtenAtOnce = false;  // by the queuing thread
};

class ThreadFailureTest : public SerialPortTest,
                          public ::testing::WithParamInterface<ThreadFailure> {};

TEST_P(ThreadFailureTest, ShowsOneBoxNamingTheCallAndCarriesOn) {
    const ThreadFailure& row = GetParam();
    FakeLine& line = comm.Line(9);
    CSerialPort port;
    Start(port, 9);
    line.FailNext(row.op, row.error);
    // With 0 the line accepts nothing in the queuing call, so the monitor thread does the writing.
    // With 512 the write is started, and fails, inside QueueWrite itself.
    line.WriteAtOnceUpTo(row.writtenAtOnce ? 512 : 0);
    const std::uint8_t frame[] = {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9};

    if (row.triggeredByWrite) {
        port.QueueWrite(frame, 8);
    } else {
        line.PushReceived({0x42});
    }
    Settle();

    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, ErrorBoxText(row.where, row.systemText, 9));
    EXPECT_EQ(boxes.Boxes()[0].caption, u"Application Error");
    // A read that fails to start is tried again and still delivers 0x42; one that fails on
    // completion has lost the byte.
    EXPECT_EQ(window.Messages(), Bytes(9, row.delivered));
    // A frame whose write failed is not sent again. In the rows set off by a received byte nothing
    // has been queued yet.
    EXPECT_TRUE(line.WrittenFrames().empty());

    // The thread goes on: the next frame is written and the next byte delivered.
    port.QueueWrite(frame, 8);
    // The frame has to be out before the next byte arrives: sending a request purges the line,
    // which could take 0x43 with it.
    Settle();
    line.PushReceived({0x43});
    Settle();
    // Exactly one frame, the one queued just now; the failed one has not come back.
    EXPECT_EQ(line.WrittenFrames().size(), 1u);
    // Only the last message is compared, since in one row 0x42 is already ahead of it.
    EXPECT_EQ(window.Messages().back(), Bytes(9, {0x43})[0]);
    EXPECT_EQ(boxes.Count(), 1u);
}

// Starting and completing an operation fail separately, each with its own text, so reading and
// writing need a row for both. WriteStart has two, one for each thread that can make the call.
INSTANTIATE_TEST_SUITE_P(
    EveryCall, ThreadFailureTest,
    ::testing::Values(
        // A read that cannot start leaves the byte for the next attempt.
        ThreadFailure{CommOp::ReadStart, EINVAL, u"ReadFile()", u"Invalid argument", false, {0x42}},
        ThreadFailure{CommOp::ReadCompletion,
                      EPROTO,
                      u"GetOverlappedResults() in ReadFile()",
                      u"Protocol error",
                      false,
                      {}},
        ThreadFailure{CommOp::WriteStart, EINVAL, u"WriteFile()", u"Invalid argument", true, {}},
        // Reported by the thread, as a box raised on a worker.
        ThreadFailure{
            CommOp::WriteStart, EINVAL, u"WriteFile()", u"Invalid argument", true, {}, true},
        ThreadFailure{CommOp::WriteCompletion,
                      ETIMEDOUT,
                      u"GetOverlappedResults() in WriteFile()",
                      u"Connection timed out",
                      true,
                      {}}));

TEST_F(SerialPortTest, AFailedWaitShowsOneBoxAndTheThreadThenLeavesTheDeviceAlone) {
    FakeLine& line = comm.Line(4);
    CSerialPort port;
    Start(port, 4);
    line.FailNext(CommOp::Wait, EBADF, -1);

    line.PushReceived({0x10});  // wakes the thread, whose next wait fails
    Settle();
    line.PushReceived({0x11});
    // The vector is a temporary that dies with this statement, so QueueWrite must not rely on the
    // pointer after it returns.
    port.QueueWrite(std::vector<std::uint8_t>{0x01}.data(), 1);
    Settle();

    // The byte and the frame that came after the failure add no further box.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, ErrorBoxText(u"WaitCommEvent()", u"Bad file descriptor", 4));
    EXPECT_TRUE(port.DeviceLost());
    // The thread is still alive, but it now waits without touching the device.
    EXPECT_TRUE(line.ThreadWaitsWithoutDevice());
    EXPECT_TRUE(line.WrittenFrames().empty());
}

TEST_F(SerialPortTest, AnUnpluggedDeviceGivesOneBoxWithTheSystemText) {
    FakeLine& line = comm.Line(8);
    CSerialPort port;
    Start(port, 8);

    // The thread is in its wait at this point, so the loss is reported as a failure of
    // WaitCommEvent.
    line.Unplug();
    Settle();
    // Writing to the lost device has to stay silent; the single box below is the one from
    // unplugging.
    port.QueueWrite(std::vector<std::uint8_t>{0x01}.data(), 1);
    Settle();

    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, ErrorBoxText(u"WaitCommEvent()", u"Input/output error", 8));
    EXPECT_TRUE(line.ThreadWaitsWithoutDevice());
}

TEST_F(SerialPortTest, ASuspendedThreadCountsAsIdleAndDeliversAfterItIsResumed) {
    FakeLine& line = comm.Line(2);
    CSerialPort port;
    Start(port, 2);

    port.SuspendThread();
    line.PushReceived({0x01, 0x02, 0x03});
    Settle();  // the thread stops at its gate: idle, nothing delivered
    EXPECT_TRUE(port.thread->IsParked());
    EXPECT_EQ(window.Count(), 0u);

    port.ResumeThread();
    Settle();
    // The line has kept the three bytes during the suspension, and they come out complete and in
    // order.
    EXPECT_EQ(window.Messages(), Bytes(2, {0x01, 0x02, 0x03}));
}

// An owner whose handler of the n-th byte does something to the port.
class ActingWindow : public RecordingWindow {
  public:
    // The count includes the message being handled and so is at least 1. The default of 0
    // therefore never matches, and no action runs.
    std::size_t actAt = 0;
    std::function<void()> action;

  protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Records first, so that Count() already includes this byte when it is compared: with
        // actAt 2 the action runs while the second byte is being handled.
        RecordingWindow::WindowProc(message, wParam, lParam);
        if (message == WM_PORT_BYTE_RECEIVED && Count() == actAt && action) {
            // Runs inside the handler, on the thread that is serving the messages, while later
            // bytes may still be on their way.
            action();
        }
        return 0;
    }
};

// One row for each thing the handler can do in the middle of a burst, with the bytes the owner
// should have seen by the end.
struct ActionInHandler {
    const char* name;
    bool closes;            // else it queues a request
    std::size_t atOnce;     // the device writes a request at once, up to this many bytes
    std::vector<int> then;  // delivered once the port is open again, if it was closed
};

class ActionInHandlerTest : public SerialPortTest,
                            public ::testing::WithParamInterface<ActionInHandler> {};

TEST_P(ActionInHandlerTest, TheBytesAfterItWaitForTheOpeningOrGoWithTheRequestsPurge) {
    const ActionInHandler& row = GetParam();
    FakeLine& line = comm.Line(5);
    line.WriteAtOnceUpTo(row.atOnce);
    // Declared before the port, so it is destroyed after it and the port never outlives its owner.
    ActingWindow owner;
    CSerialPort port;
    // Start would pass the fixture's window, so the opening steps are repeated here with the
    // acting one.
    ASSERT_EQ(port.Open(&owner, 5), 1);
    ASSERT_TRUE(port.StartMonitorThread());
    ASSERT_TRUE(line.WaitUntilThreadWaits());
    const std::uint8_t request[] = {0x01, 0x04};
    owner.actAt = 2;
    owner.action = [&] {
        if (row.closes) {
            port.SuspendThread();
        } else {
            // Back in its wait once it has handed the bytes over, not once they are taken.
            ASSERT_TRUE(line.WaitUntilThreadWaits());
            // The purge that goes with this request also has to discard 0x33 and 0x44, which the
            // thread may have read already but the owner has not been given.
            port.QueueWrite(request, 2);
        }
    };

    line.PushReceived({0x11, 0x22, 0x33, 0x44});
    Settle();
    // At this point the rows agree: after the second byte's handler has acted, the third and
    // fourth are held back or dropped.
    EXPECT_EQ(owner.Messages(), Bytes(5, {0x11, 0x22}));
    if (row.closes) {
        // Only now may the held bytes follow, which makes the closing row end with all four.
        port.ResumeThread();
        Settle();
    } else {
        EXPECT_EQ(line.WrittenFrames().size(), 1u);
    }
    // After closing and resuming, the owner has 0x11 to 0x44; after a request it still has only
    // 0x11 and 0x22.
    EXPECT_EQ(owner.Messages(), Bytes(5, row.then));

    line.PushReceived({0x55});  // and the port goes on
    Settle();
    EXPECT_EQ(owner.Messages().back(), Bytes(5, {0x55})[0]);
}

// The two queuing rows differ in which thread writes the request. The purge has to drop the same
// bytes either way.
INSTANTIATE_TEST_SUITE_P(
    Each, ActionInHandlerTest,
    ::testing::Values(ActionInHandler{"closes", true, 0, {0x11, 0x22, 0x33, 0x44}},
                      ActionInHandler{"queues", false, 0, {0x11, 0x22}},
                      ActionInHandler{"queuesWrittenAtOnce", false, 512, {0x11, 0x22}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialPortTest, WakingTheThreadCountsItBusyBeforeItRuns) {
    FakeLine& line = comm.Line(3);
    CSerialPort port;
    Start(port, 3);
    Settle();
    // The count has to start from 0, otherwise the 1 expected below could come from another
    // worker.
    ASSERT_EQ(platform::BusyWorkers(), 0);

    {
        // Held here (the port's lock), the woken thread cannot have gone back to its wait.
        std::lock_guard hold(port.lock);
        line.PushReceived({0x55});
        // The push itself marks the thread as busy. If the thread did so only once it ran, the
        // clock could take the gap in between for quiet and move on.
        EXPECT_EQ(platform::BusyWorkers(), 1);
    }
    ASSERT_TRUE(ServeUntil([&] { return window.Count() == 1; }));
    Settle();
    EXPECT_EQ(platform::BusyWorkers(), 0);
}

TEST_F(SerialPortTest, DestroyingAStartedSuspendedPortEndsItsThread) {
    comm.Line(6);
    // Lives outside the inner scope, so the thread object can still be questioned after its port
    // has been destroyed.
    std::shared_ptr<CPortThread> thread;
    {
        CSerialPort port;
        Start(port, 6);
        // The hard case for the destructor: a suspended thread has to be brought to its end
        // without anyone resuming it first.
        port.SuspendThread();
        thread = port.thread;
    }
    // Checked straight after the scope, without settling: the thread must have ended by the time
    // the destructor returns.
    EXPECT_TRUE(thread->HasEnded());
    EXPECT_EQ(thread->ExitCode(), 100u);
    EXPECT_FALSE(comm.Line(6).IsOpen());
    // A thread that ended while still counted as busy would keep the headless clock waiting for
    // quiet.
    EXPECT_EQ(platform::BusyWorkers(), 0);
}

}  // namespace
