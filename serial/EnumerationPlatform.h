#pragma once
// The small platform layer the port enumeration stands on: the system's version, read-only
// registry keys and the members of the COM-port device-interface class. Results are the
// platform's error codes (ERROR_SUCCESS = 0). Texts longer than the caller's limit are not
// cut: the call fails with ERROR_MORE_DATA (ERROR_INSUFFICIENT_BUFFER for a device path).
//
// On Linux the layer is the system's own: it reports major version 6 of the NT family and
// serves the values of Hardware\DeviceMap\SerialComm ("COM1", "COM3", ...) from the COM map.
// Tests install fixtures in its place.

#include <cstdint>
#include <string>

#include "platform/WinTypes.h"

namespace serial {

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OsVersionInfo {
    DWORD majorVersion = 0;
    DWORD minorVersion = 0;
    DWORD buildNumber = 0;
    DWORD platformId = 0;
};

// A registry key handle; 0 is no key.
using RegistryKey = std::uintptr_t;
constexpr RegistryKey HKEY_LOCAL_MACHINE = 0x80000002;

struct InterfaceClassGuid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
    bool operator==(const InterfaceClassGuid&) const = default;
};
// {86E0D1E0-8089-11D0-9CE4-08003E301F73}
constexpr InterfaceClassGuid GUID_DEVINTERFACE_COMPORT = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
constexpr DWORD DIGCF_PRESENT = 0x00000002;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x00000010;

// A set of device-interface members; INVALID_DEVICE_SET is none.
using DeviceSet = std::uintptr_t;
constexpr DeviceSet INVALID_DEVICE_SET = ~static_cast<DeviceSet>(0);

// Registry properties of a device.
constexpr DWORD SPDRP_DEVICEDESC = 0x00000000;
constexpr DWORD SPDRP_FRIENDLYNAME = 0x0000000C;
constexpr DWORD SPDRP_LOCATION_INFORMATION = 0x0000000D;

class EnumerationPlatform {
  public:
    virtual ~EnumerationPlatform() = default;

    virtual DWORD GetVersion(OsVersionInfo& version) = 0;

    virtual DWORD OpenKey(RegistryKey parent, const std::u16string& subKey, RegistryKey& key) = 0;
    // The data of value `index` as text; ERROR_NO_MORE_ITEMS past the last value.
    virtual DWORD EnumValueData(RegistryKey key, DWORD index, std::u16string& data,
                                std::size_t maxChars) = 0;
    // The name of subkey `index`; ERROR_NO_MORE_ITEMS past the last one.
    virtual DWORD EnumSubKey(RegistryKey key, DWORD index, std::u16string& name,
                             std::size_t maxChars) = 0;
    virtual DWORD QueryTextValue(RegistryKey key, const std::u16string& valueName,
                                 std::u16string& data, std::size_t maxChars) = 0;
    virtual void CloseKey(RegistryKey key) = 0;

    // The members of an interface class; `set` is INVALID_DEVICE_SET on failure.
    virtual DWORD GetClassDevices(const InterfaceClassGuid& interfaceClass, DWORD flags,
                                  DeviceSet& set) = 0;
    // Whether member `index` exists; ERROR_NO_MORE_ITEMS past the last one.
    virtual DWORD EnumInterface(DeviceSet set, DWORD index) = 0;
    virtual DWORD GetInterfaceDevicePath(DeviceSet set, DWORD index, std::u16string& path,
                                         std::size_t maxChars) = 0;
    virtual DWORD GetDeviceProperty(DeviceSet set, DWORD index, DWORD property,
                                    std::u16string& text, std::size_t maxChars) = 0;
    virtual void DestroyDeviceSet(DeviceSet set) = 0;
};

// The layer the enumeration uses: the system's own unless a test installed another.
EnumerationPlatform& CurrentEnumerationPlatform();
// Test seam: null restores the system's own. Returns the one installed before (null: the
// system's own).
EnumerationPlatform* SetEnumerationPlatformForTesting(EnumerationPlatform* platform);

// The system's own layer (serial/posix/).
EnumerationPlatform& SystemEnumerationPlatform();

}  // namespace serial
