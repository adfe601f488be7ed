#pragma once
// CSerialPort drives one COM port: it opens and configures the device, runs a monitoring thread
// that waits for line events and write requests, hands every received byte to the owner window
// as a message and writes the frames the window thread queues. Failures of the device calls are
// shown in a box naming the call, the system's text and the port number.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/CrossThread.h"
#include "platform/WinTypes.h"
#include "serial/CommDevice.h"
#include "serial/PortThread.h"

class CWnd;

// Notifications to the owner window, sent synchronously; lParam is the COM number.
constexpr UINT WM_PORT_BREAK = WM_USER + 1;
constexpr UINT WM_PORT_CTS = WM_USER + 2;
constexpr UINT WM_PORT_ERROR = WM_USER + 4;
constexpr UINT WM_PORT_RING = WM_USER + 5;
constexpr UINT WM_PORT_BYTE_RECEIVED = WM_USER + 7;  // wParam: the byte
constexpr UINT WM_PORT_RXFLAG = WM_USER + 8;

// The record of the asynchronous wait for line events: its offsets and its own event.
struct CommOverlapped {
    DWORD offset = 0;
    DWORD offsetHigh = 0;
    std::unique_ptr<serial::CommEvent> event;
};

class CSerialPort {
  public:
    CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;
    // Ends a started thread first and waits for it: destroy a started port only while its owner
    // window still serves messages. The program itself never does; its port records live until
    // the process ends.
    virtual ~CSerialPort();

    // 1 when the device has been opened (also when a configuration step then failed) or when the
    // port already has a thread, 0 when the device could not be opened (nothing is shown). A
    // port with a thread whose device was lost is opened afresh instead; 0 if that fails.
    // (While its port is open the thread itself opens a lost device afresh as soon as its path
    // resolves again.)
    std::int32_t Open(CWnd* ownerWindow, std::uint32_t number);

    // Copies the frame into the write buffer and wakes the thread to write it; returns at once.
    // While the thread waits with nothing in hand, a device that can write at once is written
    // here instead (purged first, as the thread would), and the thread sleeps on. Does nothing
    // before Open, while the thread is suspended (a closed port writes nothing) or for more than
    // writeBufferSize bytes.
    void QueueWrite(const std::uint8_t* data, std::int32_t length);

    // The monitoring thread's procedure; returns 100 once it has seen the shutdown event.
    static UINT PortMonitorThread(CSerialPort* port);

    // Starts the monitoring thread and stores it in `thread`; false when it could not start.
    bool StartMonitorThread();
    // Suspends and resumes the monitoring thread (a thread that is not suspended is not
    // affected by ResumeThread). A suspended thread is inert: woken from its wait, it stops at
    // its gate with its line watch resting, and raises no box, sends no message and writes
    // nothing until it is resumed.
    void SuspendThread();
    void ResumeThread();

    // True once the device has gone away under the running thread (until it is opened afresh).
    bool DeviceLost() const { return deviceLost.load(std::memory_order_acquire); }

    // Test seam: the backend that makes devices and events for ports opened from now on; null
    // restores the machine's own (serial/posix/). See serial/testing/FakeCommDevice.h. Returns
    // the backend installed before (null: the machine's own).
    static serial::CommBackend* SetCommBackend(serial::CommBackend* backend);
    static serial::CommBackend& CurrentCommBackend();

    std::shared_ptr<CPortThread> thread;
    std::mutex lock;  // serialises all work on portHandle
    std::atomic<std::int32_t> threadAlive{0};
    std::unique_ptr<serial::CommEvent> shutdownEvent;
    std::unique_ptr<serial::CommDevice> portHandle;  // open device, or none
    std::unique_ptr<serial::CommEvent> writeEvent;
    serial::CommEvent* waitHandles[3] = {nullptr, nullptr, nullptr};
    CommOverlapped overlapped;
    CommTimeouts timeouts;
    DCB dcb;
    CWnd* owner = nullptr;
    std::uint32_t portNumber = 0;
    std::unique_ptr<std::uint8_t[]> writeBuffer;
    std::uint32_t eventMask = 0;
    std::uint32_t writeBufferSize = 0;
    // Written by QueueWrite before it sets writeEvent, read by the thread after the event.
    std::atomic<std::int32_t> bytesToWrite{1};

  private:
    // Applies the time-outs, the event mask and the line settings; the name of the first step
    // that failed (the rest are skipped) or null. Called with `lock` held.
    const char16_t* Configure(int& error);
    std::int32_t OpenLostDeviceAfresh();
    // On the thread: the lost device's path resolves again.
    void ReopenLostDevice();
    // True when the thread stopped at the gate (the line may have changed meanwhile).
    bool PassGate();
    // Writes the frame now, from the queuing thread, when the thread waits with nothing read
    // and not handed over; false when the thread has to write it (or the rest of it).
    bool WriteWhileThreadWaits(DWORD length);
    // On the thread: the box of a write that failed on the queuing thread.
    void ReportWriteFailure();
    void WritePending();
    void ReceivePending();
    // After a hand-over: waits while the emptied receive queue still grows; false at shutdown
    // or when a write was queued meanwhile. `waiting`: the queue's size at the last look, or
    // MAXDWORD when that look failed.
    bool LetQueueFill(bool afterLoneByte, DWORD& waiting);
    // On the thread, when the first byte since a write has woken it and `waiting` bytes are in
    // the queue: whether it may wait for the rest of the reply before it is handed over.
    bool FirstByteMayWaitForRest(DWORD waiting) const;
    // Hands the first `count` bytes of receivedBytes to the owner, one message each, without
    // waiting for the owner's thread to take them; false at shutdown.
    bool HandOverReceived(std::size_t count);
    // Hands over the bytes from handOverTaken on, after the gate; drops them when a request has
    // gone out since they were read (its purge would have taken them). False at shutdown.
    bool PostHandOverRest(bool& parked);
    // Before receivedBytes is read into again, and whenever the thread wakes: what the owner's
    // thread held back of the last hand-over (the port was closed meanwhile) is handed over
    // again. With `wait` the thread first waits until the owner's thread is done with it.
    // False at shutdown.
    // `parked`: the thread stopped at the gate meanwhile.
    bool SettleHandOver(bool wait, bool& parked);
    // Asked on the owner's thread before each byte handed over.
    bool MayHandOverMore() const;
    void ShowCommError(const char16_t* where, int error);
    // The box of a failure on the thread: none while the thread is suspended. For a lost
    // device only once per opening by the operator (later losses heal by themselves), and
    // without the thread waiting for it.
    void ShowThreadError(const char16_t* where, int error, bool deviceGone);
    std::u16string CommErrorText(const char16_t* where, int error) const;
    // Leaves the device alone from now on when `error` says it has gone.
    bool NoteLossIf(int error);

    std::atomic<bool> deviceLost{false};
    std::atomic<bool> lossShown{false};
    // When the last request was queued, by the backend's steady clock (its reply's time-out
    // runs from then), and, the thread's own, whether nothing was read since it went out.
    std::atomic<std::int64_t> requestQueuedMs{0};
    bool awaitingFirstByte = false;  // written by QueueWrite too, under `lock`
    // Under `lock`: the thread is in its wait for events, watching the line, having handed
    // over all it read; a write here leaves the frame's rest to the thread (no second purge);
    // a write here failed, for the thread to report.
    bool waitingForEvents = false;
    bool writeRestOnly = false;
    serial::CommIoResult writeFailure;
    // A reply's bytes as read, before they are handed over (no frame is longer).
    BYTE receivedBytes[256] = {};
    // The thread's hand-over of receivedBytes[0, handOverCount) (none when 0), of which the
    // owner's thread has taken handOverTaken so far.
    platform::PostedSequence handOver;
    std::function<bool()> mayHandOverMore{[this] { return MayHandOverMore(); }};
    std::size_t handOverCount = 0;
    std::size_t handOverTaken = 0;
    // Requests purged for and written so far, under `lock`; and that count when the bytes of
    // the hand-over were read.
    std::atomic<std::uint32_t> purgedForRequests{0};
    std::uint32_t handOverReadAfter = 0;
};
