// Version query, registry and SetupAPI for the port enumeration. This file includes windows.h
// and nothing of the framework's headers.

#include "serial/win32/NativeEnumeration.h"

#include <windows.h>
// After windows.h, which it needs.
#include <setupapi.h>

#include <cstddef>
#include <vector>

namespace serial::win32 {
namespace {

constexpr NativeKey kLocalMachine = 0x80000002;

// The root key is swapped by name, not cast: in a 64-bit process the system's HKEY_LOCAL_MACHINE
// is the sign-extended 0xFFFFFFFF80000002, which a plain cast of kLocalMachine would not give.
// Other values are taken as handles that OpenNativeKey returned.
HKEY ToKey(NativeKey key) {
    return key == kLocalMachine ? HKEY_LOCAL_MACHINE : reinterpret_cast<HKEY>(key);
}

HDEVINFO ToSet(NativeDeviceSet set) {
    return reinterpret_cast<HDEVINFO>(set);
}

// Copied field by field, so nothing depends on the two structures having the same layout.
GUID ToGuid(const NativeGuid& g) {
    GUID guid{};
    guid.Data1 = g.data1;
    guid.Data2 = g.data2;
    guid.Data3 = g.data3;
    for (int i = 0; i < 8; ++i) {
        guid.Data4[i] = g.data4[i];
    }
    return guid;
}

// Registry text as stored: without the terminators the data may carry.
std::u16string TextOf(const std::vector<wchar_t>& buffer, DWORD bytes) {
    // The system counts in bytes: "COM3" stored with its terminator is 10 bytes, so 5 characters,
    // and the loop leaves 4. An odd last byte is dropped by the division. Zeros between characters
    // stay; only those at the end go.
    std::size_t chars = bytes / sizeof(wchar_t);
    while (chars > 0 && buffer[chars - 1] == L'\0') {
        --chars;
    }
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), chars);
}

// The interface and the device of member `index`, with the detail record in `detail` when
// it is given (sized for a path of maxChars characters).
DWORD MemberDetail(NativeDeviceSet set, const NativeGuid& interfaceClass, std::uint32_t index,
                   std::vector<std::byte>& detail, std::size_t maxChars, SP_DEVINFO_DATA& device) {
    // The member is looked up afresh by its index on every call, so the index means the same
    // device only with the same set and interface class.
    const GUID guid = ToGuid(interfaceClass);
    SP_DEVICE_INTERFACE_DATA member{};
    // SetupAPI checks cbSize to tell the structure's version and refuses the call when it is not
    // filled in; the same holds for the two records below.
    member.cbSize = sizeof member;
    if (!SetupDiEnumDeviceInterfaces(ToSet(set), nullptr, &guid, index, &member)) {
        return GetLastError();
    }
    // The record ends in a path of variable length, so the buffer is the offset of DevicePath plus
    // the path and its terminator: for maxChars 260, 4 + 261 * 2 = 526 bytes. A longer path makes
    // the detail call fail with ERROR_INSUFFICIENT_BUFFER.
    detail.assign(
        offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (maxChars + 1) * sizeof(wchar_t),
        std::byte{0});
    auto* record = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(detail.data());
    // The size of the fixed structure, not of the buffer; the buffer's size is passed separately
    // in the call.
    record->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    device = SP_DEVINFO_DATA{};
    device.cbSize = sizeof device;
    if (!SetupDiGetDeviceInterfaceDetailW(ToSet(set), &member, record,
                                          static_cast<DWORD>(detail.size()), nullptr, &device)) {
        return GetLastError();
    }
    return ERROR_SUCCESS;
}

}  // namespace

std::uint32_t QueryNativeVersion(NativeVersion& version) {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;  // 276 bytes
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // From Windows 8.1 on, the answer depends on the versions the program's manifest declares
    // support for, so it can be lower than the system's real one.
    if (!GetVersionExW(&info)) {
        return GetLastError();
    }
#pragma GCC diagnostic pop
    version = {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, info.dwPlatformId};
    return ERROR_SUCCESS;
}

std::uint32_t OpenNativeKey(NativeKey parent, const std::u16string& subKey, NativeKey& key) {
    HKEY opened = nullptr;
    const LONG result = RegOpenKeyExW(ToKey(parent), reinterpret_cast<LPCWSTR>(subKey.c_str()), 0,
                                      KEY_READ, &opened);
    // The key is 0 after a failure, which CloseNativeKey ignores, so a caller may close it either
    // way. Registry functions return their error code directly; GetLastError is not involved.
    key = result == ERROR_SUCCESS ? reinterpret_cast<NativeKey>(opened) : 0;
    return static_cast<std::uint32_t>(result);
}

std::uint32_t EnumNativeValueData(NativeKey key, std::uint32_t index, std::u16string& data,
                                  std::size_t maxChars) {
    // Value names may be as long as the registry allows; they are not used.
    std::vector<wchar_t> name(16384);
    std::vector<wchar_t> buffer(maxChars + 1);
    // The two sizes go in with different units: the name's in characters, the data's in bytes.
    // Both are overwritten with the lengths found.
    DWORD nameChars = static_cast<DWORD>(name.size());
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    DWORD type = 0;
    const LONG result = RegEnumValueW(ToKey(key), index, name.data(), &nameChars, nullptr, &type,
                                      reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    if (result != ERROR_SUCCESS) {
        return static_cast<std::uint32_t>(result);
    }
    data = TextOf(buffer, bytes);
    // The buffer has one character to spare for the terminator. With maxChars 5 it holds 12 bytes:
    // "COM10" with its terminator fits, and so do six characters stored without one, which are
    // caught here. In that case data has already been set; when the registry call itself reports
    // ERROR_MORE_DATA, it is left as it was.
    return data.size() > maxChars ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

// Meant to be called with index 0, 1, 2 and so on until ERROR_NO_MORE_ITEMS; adding or deleting
// subkeys meanwhile shifts the indices.
std::uint32_t EnumNativeSubKey(NativeKey key, std::uint32_t index, std::u16string& name,
                               std::size_t maxChars) {
    std::vector<wchar_t> buffer(maxChars + 1);
    DWORD chars = static_cast<DWORD>(buffer.size());
    const LONG result =
        RegEnumKeyExW(ToKey(key), index, buffer.data(), &chars, nullptr, nullptr, nullptr, nullptr);
    if (result != ERROR_SUCCESS) {
        return static_cast<std::uint32_t>(result);
    }
    // On success chars no longer counts the terminator, so the name needs no trimming as value
    // data does.
    name.assign(reinterpret_cast<const char16_t*>(buffer.data()), chars);
    return ERROR_SUCCESS;
}

std::uint32_t QueryNativeText(NativeKey key, const std::u16string& valueName, std::u16string& data,
                              std::size_t maxChars) {
    std::vector<wchar_t> buffer(maxChars + 1);
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    DWORD type = 0;
    const LONG result =
        RegQueryValueExW(ToKey(key), reinterpret_cast<LPCWSTR>(valueName.c_str()), nullptr, &type,
                         reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    if (result != ERROR_SUCCESS) {
        return static_cast<std::uint32_t>(result);
    }
    // Checked before the data is touched, so a number or binary value never reaches the caller as
    // text.
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        return ERROR_FILE_NOT_FOUND;  // not a text value: as if it were missing
    }
    data = TextOf(buffer, bytes);
    return data.size() > maxChars ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

void CloseNativeKey(NativeKey key) {
    // Only keys that were really opened are closed: 0 stands for a failed opening, and the
    // predefined root was never opened here.
    if (key != 0 && key != kLocalMachine) {
        RegCloseKey(ToKey(key));
    }
}

// The GUID names an interface class, so flags must include DIGCF_DEVICEINTERFACE; without it
// SetupAPI takes the GUID for a setup class. A successful set belongs to the caller until
// DestroyNativeDeviceSet.
std::uint32_t GetNativeClassDevices(const NativeGuid& interfaceClass, std::uint32_t flags,
                                    NativeDeviceSet& set) {
    const GUID guid = ToGuid(interfaceClass);
    const HDEVINFO devices = SetupDiGetClassDevsW(&guid, nullptr, nullptr, flags);
    if (devices == INVALID_HANDLE_VALUE) {
        // All bits set is INVALID_HANDLE_VALUE as an integer, the mark DestroyNativeDeviceSet
        // skips. Here 0 is not the failure value, unlike for registry keys.
        set = ~static_cast<NativeDeviceSet>(0);
        return GetLastError();
    }
    set = reinterpret_cast<NativeDeviceSet>(devices);
    return ERROR_SUCCESS;
}

// Tells only whether a member exists at this index; past the last one the result is
// ERROR_NO_MORE_ITEMS.
std::uint32_t EnumNativeInterface(NativeDeviceSet set, const NativeGuid& interfaceClass,
                                  std::uint32_t index) {
    const GUID guid = ToGuid(interfaceClass);
    SP_DEVICE_INTERFACE_DATA member{};
    member.cbSize = sizeof member;
    return SetupDiEnumDeviceInterfaces(ToSet(set), nullptr, &guid, index, &member) ? ERROR_SUCCESS
                                                                                   : GetLastError();
}

std::uint32_t GetNativeInterfacePath(NativeDeviceSet set, const NativeGuid& interfaceClass,
                                     std::uint32_t index, std::u16string& path,
                                     std::size_t maxChars) {
    std::vector<std::byte> detail;
    SP_DEVINFO_DATA device{};
    const DWORD result = MemberDetail(set, interfaceClass, index, detail, maxChars, device);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    const auto* record = reinterpret_cast<const SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(detail.data());
    // Copied up to the terminator while detail is still alive, since record points into it.
    path = reinterpret_cast<const char16_t*>(record->DevicePath);
    return ERROR_SUCCESS;
}

std::uint32_t GetNativeDeviceProperty(NativeDeviceSet set, const NativeGuid& interfaceClass,
                                      std::uint32_t index, std::uint32_t property,
                                      std::u16string& text, std::size_t maxChars) {
    std::vector<std::byte> detail;
    SP_DEVINFO_DATA device{};
    // The member's device, whatever the length of its path.
    DWORD result = MemberDetail(set, interfaceClass, index, detail, 4096, device);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    std::vector<wchar_t> buffer(maxChars + 1);
    DWORD type = 0;
    DWORD required = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(
            ToSet(set), &device, property, &type, reinterpret_cast<BYTE*>(buffer.data()),
            static_cast<DWORD>(buffer.size() * sizeof(wchar_t)), &required)) {
        return GetLastError();
    }
    // After a success, required is the number of bytes the property takes up. In a list of strings
    // the zeros between the entries are kept, and only the closing ones are removed.
    text = TextOf(buffer, required);
    return ERROR_SUCCESS;
}

void DestroyNativeDeviceSet(NativeDeviceSet set) {
    // A set from a failed GetNativeClassDevices may be passed too; it holds nothing to free.
    if (set != ~static_cast<NativeDeviceSet>(0)) {
        SetupDiDestroyDeviceInfoList(ToSet(set));
    }
}

}  // namespace serial::win32
