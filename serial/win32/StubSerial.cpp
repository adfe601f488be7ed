// The Windows build's serial layer until the Win32 comm device is in place: a machine without
// serial ports. The enumeration finds no port, a device never opens, and the port's error box
// gets the C runtime's text. Replaced as a whole by the Win32 comm device and enumeration.

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "serial/CommDevice.h"
#include "serial/EnumerationPlatform.h"
#include "serial/ErrorText.h"

namespace serial {
namespace {

class StubEvent final : public CommEvent {
  public:
    void Set() override {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    void Reset() override {
        std::lock_guard lock(mutex_);
        set_ = false;
    }
    bool IsSet() const override {
        std::lock_guard lock(mutex_);
        return set_;
    }

  private:
    mutable std::mutex mutex_;
    bool set_ = false;
};

// Opening fails as for a COM number that names nothing; nothing else is reached.
class StubDevice final : public CommDevice {
  public:
    int Open(const std::u16string&) override { return ENOENT; }
    int Reopen(bool) override { return ENOENT; }
    void Close() override {}
    bool IsOpen() const override { return false; }
    bool HasGone() const override { return false; }
    int SetTimeouts(const CommTimeouts&) override { return EBADF; }
    int SetEventMask(DWORD) override { return EBADF; }
    int GetState(DCB&) override { return EBADF; }
    int BuildState(const std::u16string&, DCB&) override { return EBADF; }
    int SetState(const DCB&) override { return EBADF; }
    int Purge(DWORD) override { return EBADF; }
    CommWaitResult WaitForEvents(CommEvent* const (&)[3], bool) override {
        return CommWaitResult{-1, 0, EBADF};
    }
    int QueueStatus(DWORD&) override { return EBADF; }
    CommIoResult ReadByte(BYTE&) override { return CommIoResult{EBADF, false, 0}; }
    CommIoResult Write(const BYTE*, DWORD) override { return CommIoResult{EBADF, false, 0}; }
};

class StubBackend final : public CommBackend {
  public:
    std::unique_ptr<CommDevice> CreateDevice() override { return std::make_unique<StubDevice>(); }
    std::unique_ptr<CommEvent> CreateEvent() override { return std::make_unique<StubEvent>(); }
};

// Version 6 of the NT family whose Hardware\DeviceMap\SerialComm key is there and empty (as
// on a machine without serial ports), and no device of the COM-port class.
class StubEnumerationPlatform final : public EnumerationPlatform {
  public:
    DWORD GetVersion(OsVersionInfo& version) override {
        version = {6, 1, 7601, VER_PLATFORM_WIN32_NT};
        return ERROR_SUCCESS;
    }
    DWORD OpenKey(RegistryKey parent, const std::u16string& subKey, RegistryKey& key) override {
        key = 0;
        if (parent != HKEY_LOCAL_MACHINE || !IsSerialCommKey(subKey)) {
            return ERROR_FILE_NOT_FOUND;
        }
        key = kSerialCommKey;
        return ERROR_SUCCESS;
    }
    DWORD EnumValueData(RegistryKey key, DWORD, std::u16string&, std::size_t) override {
        return key == kSerialCommKey ? ERROR_NO_MORE_ITEMS : ERROR_INVALID_HANDLE;
    }
    DWORD EnumSubKey(RegistryKey key, DWORD, std::u16string&, std::size_t) override {
        return key == kSerialCommKey ? ERROR_NO_MORE_ITEMS : ERROR_INVALID_HANDLE;
    }
    DWORD QueryTextValue(RegistryKey key, const std::u16string&, std::u16string&,
                         std::size_t) override {
        return key == kSerialCommKey ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_HANDLE;
    }
    void CloseKey(RegistryKey) override {}
    DWORD GetClassDevices(const InterfaceClassGuid&, DWORD, DeviceSet& set) override {
        set = INVALID_DEVICE_SET;
        return ERROR_NOT_SUPPORTED;
    }
    DWORD EnumInterface(DeviceSet, DWORD) override { return ERROR_NO_MORE_ITEMS; }
    DWORD GetInterfaceDevicePath(DeviceSet, DWORD, std::u16string&, std::size_t) override {
        return ERROR_INVALID_HANDLE;
    }
    DWORD GetDeviceProperty(DeviceSet, DWORD, DWORD, std::u16string&, std::size_t) override {
        return ERROR_INVALID_HANDLE;
    }
    void DestroyDeviceSet(DeviceSet) override {}

  private:
    static constexpr RegistryKey kSerialCommKey = 1;

    static bool IsSerialCommKey(const std::u16string& subKey) {
        std::u16string lower = subKey;
        for (char16_t& c : lower) {
            if (c >= u'A' && c <= u'Z') {
                c = static_cast<char16_t>(c + 32);
            }
        }
        return lower == u"hardware\\devicemap\\serialcomm";
    }
};

}  // namespace

CommBackend& SystemCommBackend() {
    static StubBackend backend;
    return backend;
}

EnumerationPlatform& SystemEnumerationPlatform() {
    static StubEnumerationPlatform platform;
    return platform;
}

std::u16string SystemErrorText(int errorNumber) {
    // The C runtime's texts are English; strerror's buffer is per thread there.
    const char* text = std::strerror(errorNumber);
    std::u16string wide;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        wide.push_back(static_cast<unsigned char>(*p));
    }
    return wide;
}

}  // namespace serial
