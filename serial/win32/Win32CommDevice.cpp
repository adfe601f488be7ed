// The communications interface on the Win32 comm API (serial/win32/NativeComm.h). Failures
// report the system's error codes, whose texts FormatMessageW gives (serial/win32/ErrorText.cpp).

#include <cstdio>
#include <memory>
#include <string>

#include "serial/CommDevice.h"
#include "serial/ErrorText.h"
#include "serial/win32/NativeComm.h"

namespace serial {
namespace {

using win32::NativeHandle;

// Makes a text fit for one line of standard error: CR and LF are dropped and each UTF-16 unit from
// 0x80 up becomes '?', so a surrogate pair gives two. "COM3\r\n" comes out as "COM3".
std::string Printable(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c != u'\r' && c != u'\n') {
            out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        }
    }
    return out;
}

// Owns one manual-reset event, which stays signalled until Reset. Copying is deleted because two
// owners would close the same handle twice.
class Win32CommEvent final : public CommEvent {
  public:
    Win32CommEvent() : handle_(win32::CreateManualEvent()) {}
    ~Win32CommEvent() override { win32::CloseNativeHandle(handle_); }
    Win32CommEvent(const Win32CommEvent&) = delete;
    Win32CommEvent& operator=(const Win32CommEvent&) = delete;

    void Set() override { win32::SetNativeEvent(handle_); }
    void Reset() override { win32::ResetNativeEvent(handle_); }
    bool IsSet() const override { return win32::NativeEventIsSet(handle_); }
    NativeHandle Handle() const { return handle_; }

  private:
    NativeHandle handle_;
};

// The cast is unchecked: the event must be non-null and come from Win32CommBackend::CreateEvent,
// as another CommEvent class has no handle to give.
NativeHandle HandleOf(CommEvent* event) {
    return static_cast<Win32CommEvent*>(event)->Handle();
}

// CommDevice reports int while the native layer reports unsigned 32-bit codes; 0 remains success
// on both sides.
int Code(std::uint32_t error) {
    return static_cast<int>(error);
}

// Translates between CommDevice's types and those of NativeComm, which holds the port and does the
// work. The only state added here is the label for messages.
class Win32CommDevice final : public CommDevice {
  public:
    int Open(const std::u16string& devicePath) override {
        // Drops the four-character prefix of a device path: "\\.\COM3" gives "COM3". A text of
        // four characters or fewer is kept whole, so a plain "COM3" survives; anything longer must
        // carry the prefix.
        const std::u16string name = devicePath.size() > 4 ? devicePath.substr(4) : devicePath;
        // Both labels are set before the attempt, so they name the port even when this open fails
        // and Reopen is tried later.
        comm_.SetPortLabel(name);
        label_ = Printable(name);
        const std::uint32_t error = comm_.Open(devicePath);
        if (error != 0) {
            // Nothing is shown to the operator; the reason goes to standard error.
            std::fprintf(stderr, "vellicor: cannot open %s: %s\n", Printable(devicePath).c_str(),
                         Printable(win32::NativeErrorText(error)).c_str());
        }
        return Code(error);
    }
    void Close() override { comm_.Close(); }
    bool IsOpen() const override { return comm_.IsOpen(); }

    // A USB adapter plugged in again keeps its COM number on Windows, so the name the port was
    // opened by reaches it again.
    int Reopen(bool quiet) override {
        const std::uint32_t error = comm_.Reopen();
        // quiet silences the message only; the caller still gets the code, so repeated attempts
        // need not fill standard error.
        if (error != 0 && !quiet) {
            std::fprintf(stderr, "vellicor: cannot open %s again: %s\n", label_.c_str(),
                         Printable(win32::NativeErrorText(error)).c_str());
        }
        return Code(error);
    }
    // Probes the device with a queue query and discards the count. An error that MeansDeviceGone
    // does not recognise yields false, so a failing call alone is not taken for an unplugged
    // adapter.
    bool HasGone() const override {
        std::uint32_t waiting = 0;
        const std::uint32_t error = comm_.QueueStatus(waiting);
        return error != 0 && MeansDeviceGone(Code(error));
    }
    // A closed port leaves no wait pending on its device; the next wait starts afresh.
    void RestLineWatch() override { comm_.EndWait(); }
    void WakeLineWatch() override {}

    int SetTimeouts(const CommTimeouts& t) override {
        return Code(comm_.SetTimeouts(t.readIntervalTimeout, t.readTotalTimeoutMultiplier,
                                      t.readTotalTimeoutConstant, t.writeTotalTimeoutMultiplier,
                                      t.writeTotalTimeoutConstant));
    }
    int SetEventMask(DWORD mask) override { return Code(comm_.SetMask(mask)); }

    int GetState(DCB& dcb) override {
        win32::NativeLineSettings settings;
        const std::uint32_t error = comm_.GetState(settings);
        // dcb is written only on success; after an error the caller still holds its former
        // settings.
        if (error == 0) {
            dcb = FromNative(settings);
        }
        return Code(error);
    }
    int BuildState(const std::u16string& settingsText, DCB& dcb) override {
        // dcb is input as well as output: its current values are the starting point on which the
        // settings text is applied, so it must be filled before the call.
        win32::NativeLineSettings settings = ToNative(dcb);
        const std::uint32_t error = comm_.BuildState(settingsText, settings);
        if (error == 0) {
            dcb = FromNative(settings);
        }
        return Code(error);
    }
    int SetState(const DCB& dcb) override { return Code(comm_.SetState(ToNative(dcb))); }
    int Purge(DWORD flags) override { return Code(comm_.Purge(flags)); }

    // The order of the three events matters, because the index in the result refers to their
    // positions in this array. All three must be given, even when watchLine is false.
    CommWaitResult WaitForEvents(CommEvent* const (&waitHandles)[3], bool watchLine) override {
        NativeHandle const handles[3] = {HandleOf(waitHandles[0]), HandleOf(waitHandles[1]),
                                         HandleOf(waitHandles[2])};
        const win32::NativeWaitResult woke = comm_.Wait(handles, watchLine);
        // Only the device-back index differs between the two layers and is exchanged; event
        // positions and the other special values pass through as they are.
        const int index =
            woke.index == win32::kNativeWaitDeviceBack ? kWaitDeviceMayBeBack : woke.index;
        return {index, woke.events, Code(woke.error)};
    }

    int QueueStatus(DWORD& bytesWaiting) override {
        std::uint32_t waiting = 0;
        const std::uint32_t error = comm_.QueueStatus(waiting);
        // Unlike GetState, this writes its output on failure too. waiting starts at 0, so a call
        // that fails without setting it reports no bytes.
        bytesWaiting = waiting;
        return Code(error);
    }
    CommIoResult ReadByte(BYTE& byte) override { return FromNative(comm_.ReadByte(byte)); }
    CommIoResult Write(const BYTE* data, DWORD length) override {
        return FromNative(comm_.Write(data, length));
    }

  private:
    // These four fields are all that crosses between DCB and the native settings, here and in
    // ToNative below. A further line setting would have to be added to both, or BuildState would
    // lose it on the way.
    static DCB FromNative(const win32::NativeLineSettings& s) {
        DCB dcb;
        dcb.baudRate = s.baudRate;
        dcb.byteSize = s.byteSize;
        dcb.parity = s.parity;
        dcb.stopBits = s.stopBits;
        return dcb;
    }
    static win32::NativeLineSettings ToNative(const DCB& dcb) {
        return {dcb.baudRate, dcb.byteSize, dcb.parity, dcb.stopBits};
    }
    static CommIoResult FromNative(const win32::NativeIoResult& r) {
        return {Code(r.error), r.completing, r.transferred};
    }

    // mutable because the const queries IsOpen and HasGone call into it.
    mutable win32::NativeComm comm_;
    // The printable port name without its prefix, kept for Reopen, which is given no path.
    std::string label_;
};

// Devices and events must come from the same backend: WaitForEvents reaches into the events
// through HandleOf.
class Win32CommBackend final : public CommBackend {
  public:
    std::unique_ptr<CommDevice> CreateDevice() override {
        return std::make_unique<Win32CommDevice>();
    }
    std::unique_ptr<CommEvent> CreateEvent() override { return std::make_unique<Win32CommEvent>(); }
};

}  // namespace

CommBackend& SystemCommBackend() {
    // Never destroyed: port threads may use it while the process exits.
    static auto* backend = new Win32CommBackend;
    return *backend;
}

}  // namespace serial
