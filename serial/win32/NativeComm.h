#pragma once
// The Win32 communications API behind a header free of windows.h, so that the serial port's
// own code (which speaks the framework's types) can use it. Only NativeComm.cpp includes
// windows.h. Every failing call reports the system's error code (GetLastError); 0 is done.

#include <cstdint>
#include <memory>
#include <string>

namespace serial::win32 {

using NativeHandle = void*;

// Unnamed manual-reset events, created non-signalled; null when none could be had.
NativeHandle CreateManualEvent();
void SetNativeEvent(NativeHandle event);
void ResetNativeEvent(NativeHandle event);
bool NativeEventIsSet(NativeHandle event);
void CloseNativeHandle(NativeHandle handle);
std::uint32_t LastNativeError();

// The line settings the port's logic cares about; the rest of the driver's device control
// block is kept by the port as the driver gave it.
struct NativeLineSettings {
    std::uint32_t baudRate = 0;
    std::uint8_t byteSize = 8;
    std::uint8_t parity = 0;
    std::uint8_t stopBits = 0;
};

// The index of a lost device's wait that ends because the device answers again.
constexpr int kNativeWaitDeviceBack = 3;

struct NativeWaitResult {
    int index = -1;  // 0 shutdown, 1 line event, 2 write, kNativeWaitDeviceBack; -1 with error
    std::uint32_t events = 0;
    std::uint32_t error = 0;
};

struct NativeIoResult {
    std::uint32_t error = 0;
    bool completing = false;  // the failure came from GetOverlappedResult
    std::uint32_t transferred = 0;
};

// One opened comm device with the overlapped records of its event wait, its reads and its
// writes. The event wait stays pending while the thread reads or writes.
class NativeComm {
  public:
    NativeComm();
    ~NativeComm();
    NativeComm(const NativeComm&) = delete;
    NativeComm& operator=(const NativeComm&) = delete;

    // CreateFileW for reading and writing, no sharing, existing device only, overlapped; then
    // SetupComm asks for driver queues of 4 KB.
    std::uint32_t Open(const std::u16string& devicePath);
    // Opens again the path the last Open named: a device that was unplugged and plugged in
    // again is a new device behind the same name.
    std::uint32_t Reopen();
    // Ends a pending event wait (cancelled and completed) before the handle goes.
    void Close();
    bool IsOpen() const;
    // Cancels a pending event wait; the next Wait starts a new one.
    void EndWait();

    std::uint32_t SetTimeouts(std::uint32_t readInterval, std::uint32_t readMultiplier,
                              std::uint32_t readConstant, std::uint32_t writeMultiplier,
                              std::uint32_t writeConstant);
    std::uint32_t SetMask(std::uint32_t mask);
    std::uint32_t GetState(NativeLineSettings& settings);
    // BuildCommDCBW over the block GetState read, with `settings` laid on it first.
    std::uint32_t BuildState(const std::u16string& text, NativeLineSettings& settings);
    std::uint32_t SetState(const NativeLineSettings& settings);
    std::uint32_t Purge(std::uint32_t flags);

    // WaitCommEvent on the record whose event is waitHandles[1], then WaitForMultipleObjects on
    // the three handles (shutdown, line event, write). With watchLine false the device is left
    // alone and only the first two count, besides kNativeWaitDeviceBack once a second's look
    // finds a device answering under the last Open's path again.
    NativeWaitResult Wait(NativeHandle const (&waitHandles)[3], bool watchLine);

    std::uint32_t QueueStatus(std::uint32_t& bytesWaiting);
    NativeIoResult ReadByte(std::uint8_t& byte);
    NativeIoResult Write(const std::uint8_t* data, std::uint32_t length);

    // The port's COM number, for the notes on standard error.
    void SetPortLabel(const std::u16string& label) { label_ = label; }

  private:
    bool PathAnswers() const;

    // The parts of Wait. How the start of an event wait went: kEnded (the wait is over, with
    // its result), kWaiting (wait on the handles), kAgain (start anew).
    enum class EventWaitStart { kEnded, kWaiting, kAgain };
    // The wait of a lost device: the first two handles, and a look at the path once a second.
    NativeWaitResult WaitWhileLost(NativeHandle const (&waitHandles)[3]);
    // One look at the queue after kQueuePollMs or on a handle; false when nothing happened.
    bool PollQueue(NativeHandle const (&waitHandles)[3], NativeWaitResult& result);
    EventWaitStart StartEventWait(NativeHandle const (&waitHandles)[3], NativeWaitResult& result);
    // After the line event's handle was signalled.
    NativeWaitResult FinishEventWait(NativeHandle const (&waitHandles)[3]);
    // Adds EV_RXCHAR to events when received bytes wait; the queue status's error, 0 if none.
    std::uint32_t AddQueuedEvents(std::uint32_t& events);

    struct State;
    std::unique_ptr<State> state_;
    std::u16string path_;
    std::u16string label_;
};

// The system's message text for an error code in U.S. English (language 1033), as
// FormatMessageW gives it; "Unknown error N" when the system has none.
std::u16string NativeErrorText(std::uint32_t code);

}  // namespace serial::win32
