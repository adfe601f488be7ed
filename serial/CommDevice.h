#pragma once
// The narrow communications interface the serial port object works through. The port's logic
// (line settings, event handling, message protocol, error boxes) is the same whatever device
// sits behind it: the POSIX device in serial/posix/ drives a real tty, the Win32 device in
// serial/win32/ a Windows comm device, the fake in serial/testing/ a scripted line. Every
// failing operation reports the platform's error code of the failure (errno on POSIX, the
// system's error code on Windows; 0 = done); the port turns it into the system's text.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/WinTypes.h"

// Line events: the bits of the event mask and of a wait's result.
constexpr DWORD EV_RXCHAR = 0x0001;   // a character was received
constexpr DWORD EV_RXFLAG = 0x0002;   // the event character was received
constexpr DWORD EV_TXEMPTY = 0x0004;  // the last character was sent
constexpr DWORD EV_CTS = 0x0008;      // CTS changed
constexpr DWORD EV_DSR = 0x0010;      // DSR changed
constexpr DWORD EV_RLSD = 0x0020;     // carrier detect changed
constexpr DWORD EV_BREAK = 0x0040;    // a break was detected
constexpr DWORD EV_ERR = 0x0080;      // a line-status error occurred
constexpr DWORD EV_RING = 0x0100;     // a ring indicator was detected

// Purge flags; 0x0F is all four.
constexpr DWORD PURGE_TXABORT = 0x0001;
constexpr DWORD PURGE_RXABORT = 0x0002;
constexpr DWORD PURGE_TXCLEAR = 0x0004;
constexpr DWORD PURGE_RXCLEAR = 0x0008;

// Parity and stop-bit codes of the device control block.
constexpr BYTE NOPARITY = 0;
constexpr BYTE ODDPARITY = 1;
constexpr BYTE EVENPARITY = 2;
constexpr BYTE MARKPARITY = 3;
constexpr BYTE SPACEPARITY = 4;
constexpr BYTE ONESTOPBIT = 0;
constexpr BYTE ONE5STOPBITS = 1;
constexpr BYTE TWOSTOPBITS = 2;

constexpr DWORD MAXDWORD = 0xFFFFFFFF;

// Communication time-outs, in milliseconds. A read interval of MAXDWORD with both read totals 0
// makes a read return at once with what the driver holds. A write may take
// writeTotalTimeoutMultiplier * bytes + writeTotalTimeoutConstant (both 0: no limit).
struct CommTimeouts {
    DWORD readIntervalTimeout = 0;
    DWORD readTotalTimeoutMultiplier = 0;
    DWORD readTotalTimeoutConstant = 0;
    DWORD writeTotalTimeoutMultiplier = 0;
    DWORD writeTotalTimeoutConstant = 0;
};

// Device control block: the line settings.
struct DCB {
    DWORD baudRate = 0;
    BYTE byteSize = 8;  // data bits, 5 to 8
    BYTE parity = NOPARITY;
    BYTE stopBits = ONESTOPBIT;
};

namespace serial {

// An unnamed manual-reset event, created non-signalled. Set and Reset may be called from any
// thread.
class CommEvent {
  public:
    virtual ~CommEvent() = default;
    virtual void Set() = 0;
    virtual void Reset() = 0;
    virtual bool IsSet() const = 0;
};

// What a wait for line events ended with. index: 0 the shutdown event, 1 a line event (events
// holds which ones; it may be 0 when only waitHandles[1] was set), 2 the write event,
// kWaitDeviceMayBeBack (only while the device is lost) its path resolves again. When error is
// not 0 the wait failed and index is -1.
constexpr int kWaitDeviceMayBeBack = 3;

struct CommWaitResult {
    int index = -1;
    DWORD events = 0;
    int error = 0;
};

// The outcome of a read or a write. error 0: done, `transferred` bytes moved. Otherwise
// `completing` tells whether the operation failed while starting (false) or while completing
// after it had been started (true).
struct CommIoResult {
    int error = 0;
    bool completing = false;
    DWORD transferred = 0;
};

class CommDevice {
  public:
    virtual ~CommDevice() = default;

    // Opens, for reading and writing and for this program alone, the device a path
    // "\\.\COMn" names. A device another program holds fails (EBUSY). Opening an open device
    // closes it first.
    virtual int Open(const std::u16string& devicePath) = 0;
    // Opens again what the last Open named, resolved afresh (an adapter plugged back in may
    // sit under another node). quiet: the lost device's own retry, which reports nothing;
    // otherwise a failure is reported as Open reports it.
    virtual int Reopen(bool quiet) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // True when the open device has hung up (unplugged, or its far end gone).
    virtual bool HasGone() const = 0;

    virtual int SetTimeouts(const CommTimeouts& timeouts) = 0;
    // The line events a wait reports; 0 (the state after opening) reports none.
    virtual int SetEventMask(DWORD mask) = 0;
    virtual int GetState(DCB& dcb) = 0;
    // Overlays dcb from a settings text such as "baud=9600 parity=N data=8 stop=1"; a malformed
    // text fails with EINVAL and leaves dcb as it was.
    virtual int BuildState(const std::u16string& settings, DCB& dcb) = 0;
    virtual int SetState(const DCB& dcb) = 0;
    virtual int Purge(DWORD flags) = 0;

    // Blocks, without time-out, until waitHandles[0] (shutdown) is set, a monitored line event
    // occurs or waitHandles[1] is set, or waitHandles[2] (write) is set; the lowest index wins.
    // waitHandles[1] is reset when it is reported. With watchLine false the device and the write
    // event are left alone and only waitHandles[0] and [1] count, besides the return with
    // kWaitDeviceMayBeBack when the device's path resolves again (looked at no more than once a
    // second, or when the path changes): the wait of a port whose device has gone. The events
    // must come from the backend that made this device.
    virtual CommWaitResult WaitForEvents(CommEvent* const (&waitHandles)[3], bool watchLine) = 0;

    // Number of received bytes waiting in the driver.
    virtual int QueueStatus(DWORD& bytesWaiting) = 0;
    // Reads at most one byte without waiting; transferred 0 when none was there.
    virtual CommIoResult ReadByte(BYTE& byte) = 0;
    // Reads at most `size` bytes without waiting: those the driver holds. A read that fails
    // reports its error with the bytes read before it in `transferred`. Devices that can take
    // a run of bytes in one call do so; the rest read them one by one.
    virtual CommIoResult Read(BYTE* buffer, DWORD size) {
        CommIoResult result;
        while (result.transferred < size) {
            const CommIoResult one = ReadByte(buffer[result.transferred]);
            if (one.error != 0) {
                result.error = one.error;
                result.completing = one.completing;
                break;
            }
            if (one.transferred != 1) {
                break;
            }
            ++result.transferred;
        }
        return result;
    }
    // Lets the rest of a reply arrive before the port thread reads on: a pause of the thread.
    virtual void PauseForMoreBytes(std::chrono::milliseconds pause) {
        std::this_thread::sleep_for(pause);
    }
    // Writes the bytes, waiting until the driver has taken them all or the write time-out.
    virtual CommIoResult Write(const BYTE* data, DWORD length) = 0;
    // Whether Purge and WriteAtOnce may be called from another thread while the monitoring
    // thread waits in WaitForEvents: a request then goes out from the thread that queued it,
    // and the monitoring thread is not woken for it.
    virtual bool WritesAtOnce() const { return false; }
    // Writes what the driver takes at once, without waiting; `transferred` says how much.
    virtual CommIoResult WriteAtOnce(const BYTE* /*data*/, DWORD /*length*/) { return {}; }

    // While the port is closed its line watch rests: helpers such as the CTS watch end and give
    // up their descriptors; WakeLineWatch starts them again.
    virtual void RestLineWatch() {}
    virtual void WakeLineWatch() {}

    // Bookkeeping for a virtual clock (see serial/testing/FakeCommDevice.h): the monitoring
    // thread is about to have work in hand (called by whoever starts or releases it), or is
    // about to block with nothing to do. Real devices do nothing.
    virtual void NoteThreadBusy() {}
    virtual void NoteThreadIdle() {}
};

// Makes devices and the events their waits watch.
class CommBackend {
  public:
    virtual ~CommBackend() = default;
    virtual std::unique_ptr<CommDevice> CreateDevice() = 0;
    virtual std::unique_ptr<CommEvent> CreateEvent() = 0;
};

// The machine's own backend: ttys through the COM map (serial/posix/).
CommBackend& SystemCommBackend();

}  // namespace serial
