// The Win32 comm device. This file includes windows.h and nothing of the framework's headers:
// their names (DWORD, DCB, EV_*) clash with the system's.

#include "serial/win32/NativeComm.h"

#include <windows.h>

#include <cstdio>

namespace serial::win32 {
namespace {

// A wait that ends with no event and nothing received is not restarted at once: for the next
// second the queue is looked at every 50 ms instead (the shutdown and write events still wake
// the thread at once), then the wait starts again. Wine on a pseudo-terminal ends every wait
// so, 2.5 ms after it started, and a wait costs it more than a millisecond of processor time:
// restarted at once, it would keep half a core busy. A Modbus reply is framed by 1000 ms of
// silence, so bytes found up to 50 ms late are harmless.
constexpr DWORD kQueuePollMs = 50;
constexpr ULONGLONG kQueuePollingMs = 1000;
constexpr DWORD kDriverQueueBytes = 4096;
// While the device is lost, its name is tried once a second: one CreateFileW, nothing more.
constexpr DWORD kLostDeviceLookMs = 1000;
// A one-byte read of a byte the driver reported waiting completes at once; this bounds a
// driver that does not (the read is then cancelled and reads nothing).
constexpr DWORD kReadCompletionMs = 1000;

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c == u'\r' || c == u'\n') {
            continue;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// Waits for an I/O that was cancelled to be finished with, so that its record may be reused.
void DrainCancelled(HANDLE handle, OVERLAPPED& record) {
    CancelIoEx(handle, &record);
    for (int i = 0; i < 1000 && !HasOverlappedIoCompleted(&record); ++i) {
        Sleep(1);
    }
}

}  // namespace

NativeHandle CreateManualEvent() {
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

void SetNativeEvent(NativeHandle event) {
    SetEvent(event);
}

void ResetNativeEvent(NativeHandle event) {
    ResetEvent(event);
}

bool NativeEventIsSet(NativeHandle event) {
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

void CloseNativeHandle(NativeHandle handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
}

std::uint32_t LastNativeError() {
    return GetLastError();
}

std::u16string NativeErrorText(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    constexpr DWORD kFlags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length =
        FormatMessageW(kFlags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                       reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0) {
        // A system without the English texts: its own language rather than nothing.
        length = FormatMessageW(kFlags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                nullptr);
    }
    std::u16string text;
    if (length != 0 && buffer != nullptr) {
        text.assign(reinterpret_cast<const char16_t*>(buffer), length);
    } else {
        char fallback[40];
        std::snprintf(fallback, sizeof fallback, "Unknown error %lu",
                      static_cast<unsigned long>(code));
        text.assign(fallback, fallback + std::char_traits<char>::length(fallback));
    }
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    return text;
}

struct NativeComm::State {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD mask = 0;           // what SetMask asked for
    bool ctsRefused = false;  // the driver refused EV_CTS in a wait; waits go on without it
    OVERLAPPED wait{};        // its event is the port's line event (waitHandles[1])
    DWORD waitEvents = 0;     // written by the driver when the wait completes
    bool waitPending = false;
    ULONGLONG pollUntil = 0;  // GetTickCount64 time up to which the queue is polled
    OVERLAPPED read{};
    OVERLAPPED write{};
    HANDLE readEvent = nullptr;
    HANDLE writeEvent = nullptr;
    DCB dcb{};  // the driver's block, as read and as built
};

NativeComm::NativeComm() : state_(std::make_unique<State>()) {
    state_->readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    state_->writeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

NativeComm::~NativeComm() {
    Close();
    CloseNativeHandle(state_->readEvent);
    CloseNativeHandle(state_->writeEvent);
}

std::uint32_t NativeComm::Open(const std::u16string& devicePath) {
    Close();
    // Unchanged by a reopening: the thread of a lost device reads it meanwhile.
    if (path_ != devicePath) {
        path_ = devicePath;
    }
    HANDLE handle = CreateFileW(Wide(devicePath), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    // Queues of 4 KB each way, far more than the longest frame; a driver that keeps sizes of
    // its own (the call is a recommendation) is left to them, so a failure changes nothing.
    SetupComm(handle, kDriverQueueBytes, kDriverQueueBytes);
    state_->handle = handle;
    state_->mask = 0;
    state_->ctsRefused = false;
    state_->pollUntil = 0;
    return 0;
}

std::uint32_t NativeComm::Reopen() {
    return Open(std::u16string(path_));
}

bool NativeComm::PathAnswers() const {
    HANDLE probe = CreateFileW(Wide(path_), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        // Held: perhaps by the lost handle itself, which the reopening closes first.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    // Wine opens a COM name whose device has gone, and fails its first comm call.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    const bool answers = GetCommState(probe, &dcb) != FALSE;
    CloseHandle(probe);
    return answers;
}

void NativeComm::EndWait() {
    State& s = *state_;
    if (s.waitPending) {
        DrainCancelled(s.handle, s.wait);
        s.waitPending = false;
    }
    s.pollUntil = 0;
}

void NativeComm::Close() {
    State& s = *state_;
    if (s.handle == INVALID_HANDLE_VALUE) {
        return;
    }
    EndWait();
    CloseHandle(s.handle);
    s.handle = INVALID_HANDLE_VALUE;
}

bool NativeComm::IsOpen() const {
    return state_->handle != INVALID_HANDLE_VALUE;
}

std::uint32_t NativeComm::SetTimeouts(std::uint32_t readInterval, std::uint32_t readMultiplier,
                                      std::uint32_t readConstant, std::uint32_t writeMultiplier,
                                      std::uint32_t writeConstant) {
    COMMTIMEOUTS timeouts{readInterval, readMultiplier, readConstant, writeMultiplier,
                          writeConstant};
    return SetCommTimeouts(state_->handle, &timeouts) ? 0 : GetLastError();
}

std::uint32_t NativeComm::SetMask(std::uint32_t mask) {
    if (!SetCommMask(state_->handle, mask)) {
        return GetLastError();
    }
    state_->mask = mask;
    state_->ctsRefused = false;
    return 0;
}

std::uint32_t NativeComm::GetState(NativeLineSettings& settings) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(state_->handle, &dcb)) {
        return GetLastError();
    }
    state_->dcb = dcb;
    settings = {dcb.BaudRate, dcb.ByteSize, dcb.Parity, dcb.StopBits};
    return 0;
}

std::uint32_t NativeComm::BuildState(const std::u16string& text, NativeLineSettings& settings) {
    DCB dcb = state_->dcb;
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = settings.baudRate;
    dcb.ByteSize = settings.byteSize;
    dcb.Parity = settings.parity;
    dcb.StopBits = settings.stopBits;
    if (!BuildCommDCBW(Wide(text), &dcb)) {
        return GetLastError();
    }
    state_->dcb = dcb;
    settings = {dcb.BaudRate, dcb.ByteSize, dcb.Parity, dcb.StopBits};
    return 0;
}

std::uint32_t NativeComm::SetState(const NativeLineSettings& settings) {
    DCB dcb = state_->dcb;
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = settings.baudRate;
    dcb.ByteSize = settings.byteSize;
    dcb.Parity = settings.parity;
    dcb.StopBits = settings.stopBits;
    if (!SetCommState(state_->handle, &dcb)) {
        return GetLastError();
    }
    state_->dcb = dcb;
    return 0;
}

std::uint32_t NativeComm::Purge(std::uint32_t flags) {
    return PurgeComm(state_->handle, flags) ? 0 : GetLastError();
}

std::uint32_t NativeComm::QueueStatus(std::uint32_t& bytesWaiting) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(state_->handle, &errors, &status)) {
        return GetLastError();
    }
    bytesWaiting = status.cbInQue;
    return 0;
}

NativeWaitResult NativeComm::Wait(NativeHandle const (&waitHandles)[3], bool watchLine) {
    if (!watchLine) {
        return WaitWhileLost(waitHandles);
    }
    State& s = *state_;
    for (;;) {
        NativeWaitResult result;
        if (GetTickCount64() < s.pollUntil) {
            if (PollQueue(waitHandles, result)) {
                return result;
            }
            continue;
        }
        switch (StartEventWait(waitHandles, result)) {
            case EventWaitStart::kEnded:
                return result;
            case EventWaitStart::kAgain:
                continue;
            case EventWaitStart::kWaiting:
                break;
        }
        const DWORD woke = WaitForMultipleObjects(3, waitHandles, FALSE, INFINITE);
        if (woke == WAIT_OBJECT_0) {
            return {0, 0, 0};
        }
        if (woke == WAIT_OBJECT_0 + 2) {
            return {2, 0, 0};
        }
        if (woke != WAIT_OBJECT_0 + 1) {
            return {-1, 0, GetLastError()};
        }
        return FinishEventWait(waitHandles);
    }
}

NativeWaitResult NativeComm::WaitWhileLost(NativeHandle const (&waitHandles)[3]) {
    HANDLE two[2] = {waitHandles[0], waitHandles[1]};
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(2, two, FALSE, kLostDeviceLookMs);
        if (woke == WAIT_OBJECT_0) {
            return {0, 0, 0};
        }
        if (woke == WAIT_OBJECT_0 + 1) {
            ResetEvent(two[1]);
            return {1, 0, 0};
        }
        if (woke != WAIT_TIMEOUT) {
            return {-1, 0, GetLastError()};
        }
        if (PathAnswers()) {
            return {kNativeWaitDeviceBack, 0, 0};
        }
    }
}

// Received bytes found by a look at the queue: some drivers complete the wait without naming
// EV_RXCHAR (Wine on a pseudo-terminal), and a wait that completed at once is answered by the
// queue status. The look also finds a device that has gone.
std::uint32_t NativeComm::AddQueuedEvents(std::uint32_t& events) {
    std::uint32_t waiting = 0;
    const std::uint32_t error = QueueStatus(waiting);
    if (error == 0 && waiting > 0 && (state_->mask & EV_RXCHAR) != 0) {
        events |= EV_RXCHAR;
    }
    return error;
}

bool NativeComm::PollQueue(NativeHandle const (&waitHandles)[3], NativeWaitResult& result) {
    const DWORD woke = WaitForMultipleObjects(3, waitHandles, FALSE, kQueuePollMs);
    if (woke == WAIT_OBJECT_0) {
        result = {0, 0, 0};
        return true;
    }
    if (woke == WAIT_OBJECT_0 + 1) {
        // No wait is pending: the port itself woke the thread.
        ResetEvent(waitHandles[1]);
        result = {1, 0, 0};
        return true;
    }
    if (woke == WAIT_OBJECT_0 + 2) {
        result = {2, 0, 0};
        return true;
    }
    std::uint32_t events = 0;
    if (const std::uint32_t error = AddQueuedEvents(events)) {
        result = {-1, 0, error};
        return true;
    }
    if (events != 0) {
        result = {1, events, 0};
        return true;
    }
    return false;
}

NativeComm::EventWaitStart NativeComm::StartEventWait(NativeHandle const (&waitHandles)[3],
                                                      NativeWaitResult& result) {
    State& s = *state_;
    if (s.waitPending) {
        return EventWaitStart::kWaiting;
    }
    s.wait = OVERLAPPED{};
    s.wait.hEvent = waitHandles[1];
    s.waitEvents = 0;
    if (WaitCommEvent(s.handle, &s.waitEvents, &s.wait)) {
        std::uint32_t events = s.waitEvents;
        if (const std::uint32_t error = AddQueuedEvents(events)) {
            result = {-1, 0, error};
            return EventWaitStart::kEnded;
        }
        ResetEvent(waitHandles[1]);
        if (events == 0) {
            s.pollUntil = GetTickCount64() + kQueuePollingMs;
        }
        result = {1, events, 0};
        return EventWaitStart::kEnded;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
        s.waitPending = true;
        return EventWaitStart::kWaiting;
    }
    if (error == ERROR_NOT_SUPPORTED && (s.mask & EV_CTS) != 0 && !s.ctsRefused) {
        // The driver cannot watch CTS (no modem lines): wait for the rest.
        s.ctsRefused = true;
        std::fprintf(stderr,
                     "vellicor: %s: WaitCommEvent() refuses EV_CTS (%s); waiting for received "
                     "characters only\n",
                     Utf8(label_).c_str(), Utf8(NativeErrorText(error)).c_str());
        if (!SetCommMask(s.handle, s.mask & ~static_cast<DWORD>(EV_CTS))) {
            result = {-1, 0, GetLastError()};
            return EventWaitStart::kEnded;
        }
        return EventWaitStart::kAgain;
    }
    if (error != ERROR_INVALID_PARAMETER) {
        result = {-1, 0, error};
        return EventWaitStart::kEnded;
    }
    // ERROR_INVALID_PARAMETER is let pass: the next write starts a new wait.
    return EventWaitStart::kWaiting;
}

NativeWaitResult NativeComm::FinishEventWait(NativeHandle const (&waitHandles)[3]) {
    State& s = *state_;
    if (!s.waitPending) {
        // Set by the port itself (a device opened afresh).
        ResetEvent(waitHandles[1]);
        return {1, 0, 0};
    }
    DWORD ignored = 0;
    if (!GetOverlappedResult(s.handle, &s.wait, &ignored, FALSE)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_INCOMPLETE) {
            // The port itself woke the thread (to close, or for a device opened afresh); the
            // wait stays pending.
            ResetEvent(waitHandles[1]);
            return {1, 0, 0};
        }
        s.waitPending = false;
        // Wine ends the wait on a device without modem lines as aborted, again and again: a
        // wait that ended with nothing, as far as this port is concerned. A device that has
        // gone shows in the look at the queue that follows.
        if (error != ERROR_OPERATION_ABORTED) {
            return {-1, 0, error};
        }
        s.waitEvents = 0;
    }
    s.waitPending = false;
    ResetEvent(waitHandles[1]);
    std::uint32_t events = s.waitEvents;
    if (const std::uint32_t error = AddQueuedEvents(events)) {
        return {-1, 0, error};
    }
    if (events == 0) {
        s.pollUntil = GetTickCount64() + kQueuePollingMs;
    }
    // Also with no event: the port looks at its gate after every completion, so a wake-up it
    // gave while the wait was completing is not lost.
    return {1, events, 0};
}

NativeIoResult NativeComm::ReadByte(std::uint8_t& byte) {
    State& s = *state_;
    s.read = OVERLAPPED{};
    s.read.hEvent = s.readEvent;
    DWORD done = 0;
    if (!ReadFile(s.handle, &byte, 1, nullptr, &s.read)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            return {error, false, 0};
        }
        if (WaitForSingleObject(s.readEvent, kReadCompletionMs) == WAIT_TIMEOUT) {
            DrainCancelled(s.handle, s.read);
            return {0, true, 0};
        }
    }
    if (!GetOverlappedResult(s.handle, &s.read, &done, FALSE)) {
        return {GetLastError(), true, 0};
    }
    return {0, false, done};
}

NativeIoResult NativeComm::Write(const std::uint8_t* data, std::uint32_t length) {
    State& s = *state_;
    s.write = OVERLAPPED{};
    s.write.hEvent = s.writeEvent;
    DWORD done = 0;
    bool pending = false;
    if (!WriteFile(s.handle, data, length, nullptr, &s.write)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            return {error, false, 0};
        }
        pending = true;
    }
    // The write time-outs bound the wait.
    if (!GetOverlappedResult(s.handle, &s.write, &done, TRUE)) {
        return {GetLastError(), true, done};
    }
    return {0, pending, done};
}

}  // namespace serial::win32
