#pragma once
// A scripted stand-in for the serial devices, for tests. Install it and every CSerialPort opened
// afterwards talks to a FakeLine instead of a tty; the port's real monitoring thread runs against
// it.
//
//     serial::testing::ScopedFakeComm comm;         // installs itself; restores on destruction
//     serial::testing::FakeLine& line = comm.Line(3); // COM3 exists from now on
//     line.SetWriteHandler([&](const std::vector<std::uint8_t>& frame) {
//         // runs on the port thread; e.g. hand the frame to a transmitter model and later,
//         // at the reply's time, line.PushReceived(reply) from any thread
//     });
//     line.FailNext(serial::testing::CommOp::SetState, EINVAL);  // box "SetCommState()"
//     CSerialPort port;
//     port.Open(&window, 3);                        // 1; the box was raised
//     port.StartMonitorThread();
//     line.PushReceived({0x01, 0x04});              // two WM_PORT_BYTE_RECEIVED follow
//
// Failure injection: FailNext(op, errno, times) makes the next `times` calls of one operation
// fail with that errno (times < 0: every call). A failed Wait is what a device that has gone
// does: the port shows one box and leaves the device alone. Unplug() takes the device away
// (waits, reads, writes and the queue status fail with EIO; opening fails with ENOENT until
// Replug()); Replug() wakes the wait of a port that lost the line (it may be back), and a port
// then opened afresh, by the operator or by its own thread, gets the line back.
//
// Virtual-clock bookkeeping (platform/WorkerActivity.h): the headless backend moves its clock
// only while no worker has work in hand, so each byte is handled at its exact virtual time. For
// every port thread running against the fake:
//   - whoever wakes the thread with work calls platform::NoteWorkBegins() before waking it:
//     PushReceived, RaiseEvents and Unplug do so, and so does Set() of the port's events
//     (QueueWrite's write event, the shutdown event), the thread's start and its release from
//     the suspension gate;
//   - the thread's wait calls platform::NoteWorkEnds() when it goes back to waiting with nothing
//     pending, and the thread does so when it stops at the suspension gate (a suspended thread
//     counts as idle) and when it ends.
// Each thread counts at most once, so the calls balance. While the thread delivers a byte (a
// synchronous message to the window) or runs the write handler it counts as busy. A pause
// before a hand-over counts as idle when a pause clock is set (SetPauseClock): the clock's
// callback at the pause's end counts the thread busy again. The POSIX device does no such
// accounting.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/CommDevice.h"

namespace serial::testing {

enum class CommOp {
    Open,
    SetTimeouts,
    SetEventMask,
    GetState,
    BuildState,
    SetState,
    Purge,
    Wait,
    QueueStatus,
    ReadStart,       // box "ReadFile()"
    ReadCompletion,  // box "GetOverlappedResults() in ReadFile()"; the byte is used up
    WriteStart,      // box "WriteFile()"
    WriteCompletion  // box "GetOverlappedResults() in WriteFile()"
};

struct FakeHub;

// One COM port's simulated device; it keeps its state across openings. Every member may be
// called from any thread.
class FakeLine {
  public:
    using WriteHandler = std::function<void(const std::vector<std::uint8_t>& frame)>;

    // The bytes become readable now, after any still waiting.
    void PushReceived(const std::vector<std::uint8_t>& bytes);
    // Line events such as EV_CTS; a wait reports those in the port's event mask.
    void RaiseEvents(DWORD events);
    // Called with every frame written, outside the fake's lock, on the thread that writes it:
    // the port thread, or the queuing thread for a frame written at once (WriteAtOnceUpTo).
    void SetWriteHandler(WriteHandler handler);
    // From now on the device lets a request go out from the queuing thread while the port
    // thread waits, taking at most `limit` bytes of it at once (the rest waits for the port
    // thread); 0: the port thread writes everything, as before. Each part is a written frame.
    void WriteAtOnceUpTo(std::size_t limit);
    void FailNext(CommOp op, int error, int times = 1);
    void ClearFailures();
    void Unplug();
    void Replug();

    // What the port did.
    std::vector<std::vector<std::uint8_t>> WrittenFrames() const;
    // Drops that record, so that a long run keeps it bounded.
    void ForgetWrittenFrames();
    bool IsOpen() const;
    int OpenCount() const;  // successful openings
    std::u16string LastDevicePath() const;
    std::u16string LastSettingsText() const;  // given to BuildState
    CommTimeouts Timeouts() const;
    DWORD EventMask() const;
    // As the port last set it; a new line reports 38400 baud 7E2 until then.
    DCB State() const;
    int PurgeCount() const;
    // True while the port's line watch rests (RestLineWatch without WakeLineWatch since).
    bool LineWatchResting() const;
    std::size_t BytesWaiting() const;
    // Waits (in real time, bounded) until the port thread is blocked in its wait with nothing
    // pending; false if that did not happen in time.
    bool WaitUntilThreadWaits(int timeoutMs = 5000) const;
    // True while the port thread is blocked in a wait that leaves the device alone.
    bool ThreadWaitsWithoutDevice() const;

  private:
    friend class FakeCommDevice;
    friend class FakeCommBackend;
    explicit FakeLine(FakeHub& hub, std::uint32_t number) : hub_(hub), number_(number) {}

    FakeHub& hub_;
    std::uint32_t number_;
};

class FakeCommBackend : public CommBackend {
  public:
    FakeCommBackend();
    ~FakeCommBackend() override;
    FakeCommBackend(const FakeCommBackend&) = delete;
    FakeCommBackend& operator=(const FakeCommBackend&) = delete;

    // The line of a COM number, made on first use; only COM numbers with a line can be opened.
    FakeLine& Line(std::uint32_t comNumber);

    // Runs fn once `delay` has passed on a virtual clock (from any thread; fn runs on the
    // clock's thread, perhaps after the device has gone).
    using PauseClock =
        std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)>;
    // From now on the port threads' pauses before a hand-over (PauseForMoreBytes) last their
    // time on this clock, so that what comes meanwhile comes at its moment; null: they end at
    // once, as if nothing could come meanwhile.
    void SetPauseClock(PauseClock clock);

    std::unique_ptr<CommDevice> CreateDevice() override;
    std::unique_ptr<CommEvent> CreateEvent() override;

  private:
    std::shared_ptr<FakeHub> hub_;
};

// A FakeCommBackend installed for CSerialPort while it lives; the backend it replaced comes back.
class ScopedFakeComm : public FakeCommBackend {
  public:
    ScopedFakeComm();
    ~ScopedFakeComm() override;

  private:
    CommBackend* replaced_ = nullptr;
};

}  // namespace serial::testing
