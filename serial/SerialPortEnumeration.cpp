/*
 * Fills a list with the machine's serial ports, one record per port, by a method chosen from the
 * reported system version. EnumerateSerialPorts clears the list, reads the version, runs at most
 * one method and then hands the records to Normalise, which fills the text fields the methods
 * leave empty. The methods reach the registry and the device database through the current
 * EnumerationPlatform, which a test can replace. Hard failures travel as SerialEnumerationError,
 * while the SerialComm method reports its two soft cases in a message box and returns normally.
 * Guard objects release the opened handles on both paths.
 */
#include "serial/SerialPortEnumeration.h"

#include <atomic>
#include <cstdio>

#include "platform/WinApp.h"
#include "serial/EnumerationPlatform.h"
#include "serial/SerialMessageBox.h"

using namespace serial;

namespace {

// Turns each byte into one UTF-16 unit, so the result is right for ASCII text. The text must not
// be null.
std::u16string Widen(const char* text) {
    std::u16string wide;
    for (const char* p = text; *p != '\0'; ++p) {
        // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended into a
        // unit such as 0xFFE9.
        wide.push_back(static_cast<unsigned char>(*p));
    }
    return wide;
}

// Gives std::runtime_error a byte string for what(), while the exception keeps the UTF-16 text
// beside it.
std::string Narrow(const std::u16string& text) {
    std::string narrow;
    for (char16_t c : text) {
        // The messages are ASCII but for key names; UTF-8 for the rest.
        if (c < 0x80) {
            narrow.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // Two-byte form: 0xE9 becomes 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            narrow.push_back(static_cast<char>(0xC0 | (c >> 6)));
            narrow.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            narrow.push_back(static_cast<char>(0xE0 | (c >> 12)));
            narrow.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return narrow;
}

// "<what> failed. (err=%lx)"
[[noreturn]] void RaiseWithCode(const char* format, DWORD code) {
    // The format must hold one %lx and nothing else to fill in, since the code is the single
    // argument. snprintf cuts the text at 127 characters and still terminates it.
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<unsigned long>(code));
    throw SerialEnumerationError(Widen(text));
}

void Notice(const std::u16string& text) {
    CWinApp* app = AfxGetApp();
    // Without an application object the box gets an empty title instead of a call through a null
    // pointer.
    SerialMessageBox(AfxGetMainWnd(), text, app != nullptr ? app->AppName() : std::u16string(),
                     MB_OK);
}

// Closes a registry key when it goes out of scope, on every way out.
class KeyGuard {
  public:
    KeyGuard(EnumerationPlatform& platform, RegistryKey key) : platform_(platform), key_(key) {}
    ~KeyGuard() { platform_.CloseKey(key_); }
    // A copy would close the same key a second time, so copying is ruled out.
    KeyGuard(const KeyGuard&) = delete;
    KeyGuard& operator=(const KeyGuard&) = delete;
    RegistryKey Get() const { return key_; }

  private:
    // Held by reference: the platform must outlive the guard, because the destructor calls it.
    EnumerationPlatform& platform_;
    RegistryKey key_;
};

// Does for a device set what KeyGuard does for a key. It is built after the set has been checked,
// so an invalid set never reaches DestroyDeviceSet.
class DeviceSetGuard {
  public:
    DeviceSetGuard(EnumerationPlatform& platform, DeviceSet set) : platform_(platform), set_(set) {}
    ~DeviceSetGuard() { platform_.DestroyDeviceSet(set_); }
    DeviceSetGuard(const DeviceSetGuard&) = delete;
    DeviceSetGuard& operator=(const DeviceSetGuard&) = delete;

  private:
    EnumerationPlatform& platform_;
    DeviceSet set_;
};

constexpr std::size_t kRegistryTextChars = 255;  // value data of SerialComm, property texts
constexpr std::size_t kKeyNameChars = 127;
constexpr std::size_t kInstanceTextChars = 63;  // PORTNAME, FRIENDLYNAME
// 262 bytes of interface detail: a size field and a device path of 128 characters with its
// terminator.
constexpr std::size_t kDevicePathChars = 128;

// Reads the instances below one device key and adds a record for each that has a PORTNAME. The
// list is shared by the whole walk of the tree, so a port name found again under another device
// replaces the earlier record.
void ScanEnumInstances(EnumerationPlatform& platform, RegistryKey deviceKey,
                       std::vector<SSerInfo>& list, bool usbEnumerator) {
    for (DWORD index = 0;; ++index) {
        std::u16string instanceName;
        // Any result but success ends the scan, not just the end of the subkeys; the records
        // gathered so far stay.
        if (platform.EnumSubKey(deviceKey, index, instanceName, kKeyNameChars) != ERROR_SUCCESS) {
            return;
        }
        RegistryKey opened = 0;
        if (platform.OpenKey(deviceKey, instanceName, opened) != ERROR_SUCCESS) {
            throw SerialEnumerationError(u"Could not read from HKLM\\Enum\\...\\" + instanceName);
        }
        // From here the key is closed at the end of each pass, also when the missing PORTNAME
        // below skips the instance.
        KeyGuard instance(platform, opened);
        std::u16string portName;
        if (platform.QueryTextValue(instance.Get(), u"PORTNAME", portName, kInstanceTextChars) !=
            ERROR_SUCCESS) {
            continue;
        }
        std::u16string friendlyName;
        if (platform.QueryTextValue(instance.Get(), u"FRIENDLYNAME", friendlyName,
                                    kInstanceTextChars) != ERROR_SUCCESS) {
            // A missing friendly name is no error: it is left empty, and Normalise later puts the
            // port name there.
            friendlyName.clear();
        }
        SSerInfo info;
        info.devicePath = u"\\\\.\\" + portName;
        info.portName = portName;
        info.friendlyName = friendlyName;
        info.isUsb = usbEnumerator ? 1 : 0;
        bool replaced = false;
        for (SSerInfo& existing : list) {
            if (existing.portName == portName) {
                // The later record takes over the earlier one's position, so the list keeps one
                // entry per port name and its order does not shift.
                existing = info;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            list.push_back(info);
        }
    }
}

// Completes one record in a fixed order: the friendly name first, because the description is then
// derived from it. A record with only the port name COM3 ends with COM3 in all three texts.
void Normalise(SSerInfo& info) {
    if (info.friendlyName.empty()) {
        info.friendlyName = info.portName;
    }
    if (!info.portDescription.empty()) {
        return;
    }
    // "Communications Port (COM1)" is described as "Communications Port".
    info.portDescription = info.friendlyName;
    const std::size_t open = info.portDescription.find(u" (");
    const std::size_t close = info.portDescription.find(u')');
    // The suffix is cut when the first closing bracket is the last character. In "Communications
    // Port (COM1)" the opening is found at 19 and the bracket at 25 of 26 characters, so 19
    // remain. A text that starts with " (" is kept whole, as cutting it would leave nothing.
    if (open != std::u16string::npos && open > 0 && close != std::u16string::npos &&
        close == info.portDescription.size() - 1) {
        info.portDescription.resize(open);
    }
}

// Null means that no replacement is installed and the system's own platform is used. The pointer
// is not owned here.
std::atomic<EnumerationPlatform*> installedPlatform{nullptr};

}  // namespace

namespace serial {

EnumerationPlatform& CurrentEnumerationPlatform() {
    EnumerationPlatform* platform = installedPlatform.load();
    return platform != nullptr ? *platform : SystemEnumerationPlatform();
}

// Returns the platform that was installed before, so a test can put it back; null restores the
// system's platform. The object must live for as long as it is installed.
EnumerationPlatform* SetEnumerationPlatformForTesting(EnumerationPlatform* platform) {
    return installedPlatform.exchange(platform);
}

}  // namespace serial

SerialEnumerationError::SerialEnumerationError(const std::u16string& message)
    : std::runtime_error(Narrow(message)), message_(message) {}

// Lists sixteen names without asking the system whether such ports exist, so a record here is no
// proof of a port.
void EnumPortsByNumber(std::vector<SSerInfo>& list) {
    for (int n = 1; n <= 16; ++n) {
        // The longest name, COM16, takes six characters with its terminator.
        char name[8];
        std::snprintf(name, sizeof name, "COM%d", n);
        SSerInfo info;
        info.portName = Widen(name);
        // The prefix gives the device form of the name, such as \\.\COM1.
        info.devicePath = u"\\\\.\\" + info.portName;
        list.push_back(info);
    }
}

void EnumPortsFromSerialComm(std::vector<SSerInfo>& list) {
    EnumerationPlatform& platform = CurrentEnumerationPlatform();
    RegistryKey opened = 0;
    if (platform.OpenKey(HKEY_LOCAL_MACHINE, u"Hardware\\DeviceMap\\SerialComm", opened) !=
        ERROR_SUCCESS) {
        Notice(u"您的策画机的注册表上没有HKEY_LOCAL_MACHINE:Hardware\\DeviceMap\\SerialComm项");
        // A missing key counts as a machine without ports: the user is told and the caller gets no
        // exception.
        return;
    }
    KeyGuard key(platform, opened);
    for (DWORD index = 0;; ++index) {
        std::u16string data;
        const DWORD result = platform.EnumValueData(key.Get(), index, data, kRegistryTextChars);
        if (result == ERROR_MORE_DATA) {
            continue;  // not a port name; the values after it still count
        }
        if (result != ERROR_SUCCESS) {
            break;
        }
        SSerInfo info;
        // The value's data goes into the friendly name alone; the port name and device path stay
        // empty in these records, even after Normalise.
        info.friendlyName = data;
        list.push_back(info);
    }
    // This looks at the whole list, so the notice depends on the caller passing in an empty one,
    // as EnumerateSerialPorts does.
    if (list.empty()) {
        Notice(u"在HKEY_LOCAL_MACHINE:Hardware\\DeviceMap\\SerialComm里找不到串口!!!");
    }
}

void EnumPortsFromDeviceInterfaces(std::vector<SSerInfo>& list) {
    EnumerationPlatform& platform = CurrentEnumerationPlatform();
    DeviceSet set = INVALID_DEVICE_SET;
    const DWORD classResult = platform.GetClassDevices(GUID_DEVINTERFACE_COMPORT,
                                                       DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, set);
    // The handle decides whether the call failed; the returned code is used just for the message.
    if (set == INVALID_DEVICE_SET) {
        RaiseWithCode("SetupDiGetClassDevs failed. (err=%lx)", classResult);
    }
    // The throws in the loop below rely on this guard to release the set.
    DeviceSetGuard release(platform, set);
    for (DWORD index = 0;; ++index) {
        const DWORD enumResult = platform.EnumInterface(set, index);
        if (enumResult == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (enumResult != ERROR_SUCCESS) {
            RaiseWithCode("SetupDiEnumDeviceInterfaces failed. (err=%lx)", enumResult);
        }
        std::u16string devicePath;
        const DWORD detailResult =
            platform.GetInterfaceDevicePath(set, index, devicePath, kDevicePathChars);
        if (detailResult != ERROR_SUCCESS) {
            RaiseWithCode("SetupDiGetDeviceInterfaceDetail failed. (err=%lx)", detailResult);
        }
        std::u16string friendlyName;
        std::u16string description;
        const bool named = platform.GetDeviceProperty(set, index, SPDRP_FRIENDLYNAME, friendlyName,
                                                      kRegistryTextChars) == ERROR_SUCCESS;
        const bool described =
            named && platform.GetDeviceProperty(set, index, SPDRP_DEVICEDESC, description,
                                                kRegistryTextChars) == ERROR_SUCCESS;
        std::u16string location;
        const bool onUsb =
            platform.GetDeviceProperty(set, index, SPDRP_LOCATION_INFORMATION, location,
                                       kRegistryTextChars) == ERROR_SUCCESS &&
            location.compare(0, 3, u"USB") == 0;
        // A device that lacks either text is passed over, whereas a failure to get its path above
        // ends the enumeration.
        if (!named || !described) {
            continue;
        }
        SSerInfo info;
        info.devicePath = devicePath;
        info.friendlyName = friendlyName;
        info.isUsb = onUsb ? 1 : 0;
        info.portDescription = description;
        list.push_back(info);
    }
}

// Walks three levels, enumerator, device and instance, and leaves the last to ScanEnumInstances. A
// subkey that is listed but cannot be opened ends the walk with an exception that names its path.
void EnumPortsFromEnumTree(std::vector<SSerInfo>& list) {
    EnumerationPlatform& platform = CurrentEnumerationPlatform();
    RegistryKey opened = 0;
    if (platform.OpenKey(HKEY_LOCAL_MACHINE, u"Enum", opened) != ERROR_SUCCESS) {
        throw SerialEnumerationError(u"Could not read from HKLM\\Enum");
    }
    KeyGuard enumKey(platform, opened);
    for (DWORD enumIndex = 0;; ++enumIndex) {
        std::u16string enumeratorName;
        if (platform.EnumSubKey(enumKey.Get(), enumIndex, enumeratorName, kKeyNameChars) !=
            ERROR_SUCCESS) {
            break;
        }
        if (platform.OpenKey(enumKey.Get(), enumeratorName, opened) != ERROR_SUCCESS) {
            throw SerialEnumerationError(u"Could not read from HKLM\\Enum\\" + enumeratorName);
        }
        // The guard holds its own copy of the key, so the variable can be reused for the next
        // level while this key stays open.
        KeyGuard enumerator(platform, opened);
        const bool usbEnumerator = enumeratorName == u"USBPORTS";
        for (DWORD deviceIndex = 0;; ++deviceIndex) {
            std::u16string deviceName;
            if (platform.EnumSubKey(enumerator.Get(), deviceIndex, deviceName, kKeyNameChars) !=
                ERROR_SUCCESS) {
                break;
            }
            // Under USBPORTS each device is taken; under other enumerators just the two listed
            // identifiers are.
            if (deviceName != u"*PNP0500" && deviceName != u"*PNP0501" && !usbEnumerator) {
                continue;
            }
            if (platform.OpenKey(enumerator.Get(), deviceName, opened) != ERROR_SUCCESS) {
                std::u16string message = u"Could not read from HKLM\\Enum\\";
                message.append(enumeratorName).append(u"\\").append(deviceName);
                throw SerialEnumerationError(message);
            }
            KeyGuard device(platform, opened);
            ScanEnumInstances(platform, device.Get(), list, usbEnumerator);
        }
    }
}

void EnumerateSerialPorts(std::vector<SSerInfo>& list) {
    list.clear();
    EnumerationPlatform& platform = CurrentEnumerationPlatform();
    OsVersionInfo version;
    if (const DWORD error = platform.GetVersion(version); error != ERROR_SUCCESS) {
        RaiseWithCode("Could not get OS version. (err=%lx)", error);
    }
    const bool nt = version.platformId == VER_PLATFORM_WIN32_NT;
    // Version 4 on the NT platform gets the sixteen fixed names, and version 4 on another platform
    // the registry tree. Major version 6 reads SerialComm, and 7 or more, such as 10, uses the
    // device interfaces.
    if (version.majorVersion < 5) {
        if (nt) {
            EnumPortsByNumber(list);
        } else {
            EnumPortsFromEnumTree(list);
        }
    } else if (version.majorVersion == 5) {
        if (nt) {
            EnumPortsByNumber(list);
        }
    } else if (version.majorVersion == 6) {
        EnumPortsFromSerialComm(list);
    } else {
        EnumPortsFromDeviceInterfaces(list);
    }
    // Runs after the method has returned, so records left in the list by an exception have not
    // been normalised.
    for (SSerInfo& info : list) {
        Normalise(info);
    }
}
