#pragma once
// The Windows calls the port enumeration stands on (version query, registry, SetupAPI) behind
// a header free of windows.h; only NativeEnumeration.cpp includes it. Results are the
// system's error codes (0 = done); texts longer than the caller's limit fail with
// ERROR_MORE_DATA (234), a device path with ERROR_INSUFFICIENT_BUFFER (122), as the calls do
// with buffers of that size.

#include <cstdint>
#include <string>

namespace serial::win32 {

struct NativeVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    std::uint32_t platformId = 0;
};
// GetVersionExW with an OSVERSIONINFOW.
std::uint32_t QueryNativeVersion(NativeVersion& version);

// Registry keys as numbers; the predefined HKEY_LOCAL_MACHINE is 0x80000002, 0 is no key.
using NativeKey = std::uintptr_t;
std::uint32_t OpenNativeKey(NativeKey parent, const std::u16string& subKey, NativeKey& key);
std::uint32_t EnumNativeValueData(NativeKey key, std::uint32_t index, std::u16string& data,
                                  std::size_t maxChars);
std::uint32_t EnumNativeSubKey(NativeKey key, std::uint32_t index, std::u16string& name,
                               std::size_t maxChars);
std::uint32_t QueryNativeText(NativeKey key, const std::u16string& valueName, std::u16string& data,
                              std::size_t maxChars);
void CloseNativeKey(NativeKey key);

struct NativeGuid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};
// A SetupAPI device information set as a number; ~0 is none.
using NativeDeviceSet = std::uintptr_t;
std::uint32_t GetNativeClassDevices(const NativeGuid& interfaceClass, std::uint32_t flags,
                                    NativeDeviceSet& set);
std::uint32_t EnumNativeInterface(NativeDeviceSet set, const NativeGuid& interfaceClass,
                                  std::uint32_t index);
std::uint32_t GetNativeInterfacePath(NativeDeviceSet set, const NativeGuid& interfaceClass,
                                     std::uint32_t index, std::u16string& path,
                                     std::size_t maxChars);
std::uint32_t GetNativeDeviceProperty(NativeDeviceSet set, const NativeGuid& interfaceClass,
                                      std::uint32_t index, std::uint32_t property,
                                      std::u16string& text, std::size_t maxChars);
void DestroyNativeDeviceSet(NativeDeviceSet set);

}  // namespace serial::win32
