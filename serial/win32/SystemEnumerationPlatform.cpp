// The enumeration's platform layer on Windows: the system's version, its registry and its
// device-interface database, through serial/win32/NativeEnumeration.h.

#include "serial/EnumerationPlatform.h"
#include "serial/win32/NativeEnumeration.h"

namespace serial {
namespace {

// The native header declares its own GUID struct, so the two types share no conversion and the
// fields are carried over one by one; data4 is an array and needs the loop.
win32::NativeGuid ToNative(const InterfaceClassGuid& g) {
    win32::NativeGuid guid{g.data1, g.data2, g.data3, {}};
    for (int i = 0; i < 8; ++i) {
        guid.data4[i] = g.data4[i];
    }
    return guid;
}

// Every device set this program asks for is of the COM-port class; the calls on a member
// name the class again.
const win32::NativeGuid kComPortClass = ToNative(GUID_DEVINTERFACE_COMPORT);

// Each method forwards to one native call and returns its code unchanged, so a text longer than
// maxChars reaches the enumeration as ERROR_MORE_DATA and not as a shortened string. Nothing is
// kept between calls: keys and device sets belong to the caller, who hands them back to CloseKey
// and DestroyDeviceSet.
class SystemPlatform final : public EnumerationPlatform {
  public:
    DWORD GetVersion(OsVersionInfo& version) override {
        win32::NativeVersion native;
        const std::uint32_t result = win32::QueryNativeVersion(native);
        // On failure the caller's version stays as it was; the zeros in native are not copied out.
        if (result == ERROR_SUCCESS) {
            version = {native.major, native.minor, native.build, native.platformId};
        }
        return result;
    }

    DWORD OpenKey(RegistryKey parent, const std::u16string& subKey, RegistryKey& key) override {
        return win32::OpenNativeKey(parent, subKey, key);
    }
    DWORD EnumValueData(RegistryKey key, DWORD index, std::u16string& data,
                        std::size_t maxChars) override {
        return win32::EnumNativeValueData(key, index, data, maxChars);
    }
    DWORD EnumSubKey(RegistryKey key, DWORD index, std::u16string& name,
                     std::size_t maxChars) override {
        return win32::EnumNativeSubKey(key, index, name, maxChars);
    }
    DWORD QueryTextValue(RegistryKey key, const std::u16string& valueName, std::u16string& data,
                         std::size_t maxChars) override {
        return win32::QueryNativeText(key, valueName, data, maxChars);
    }
    void CloseKey(RegistryKey key) override { win32::CloseNativeKey(key); }

    DWORD GetClassDevices(const InterfaceClassGuid& interfaceClass, DWORD flags,
                          DeviceSet& set) override {
        // The class comes from the caller here, while the three calls on a member below use
        // kComPortClass. Asking for a set of another class would therefore need those calls
        // changed too.
        return win32::GetNativeClassDevices(ToNative(interfaceClass), flags, set);
    }
    DWORD EnumInterface(DeviceSet set, DWORD index) override {
        // The index alone names a member: the same set and index passed to GetInterfaceDevicePath
        // and GetDeviceProperty refer to the device found here.
        return win32::EnumNativeInterface(set, kComPortClass, index);
    }
    DWORD GetInterfaceDevicePath(DeviceSet set, DWORD index, std::u16string& path,
                                 std::size_t maxChars) override {
        return win32::GetNativeInterfacePath(set, kComPortClass, index, path, maxChars);
    }
    DWORD GetDeviceProperty(DeviceSet set, DWORD index, DWORD property, std::u16string& text,
                            std::size_t maxChars) override {
        return win32::GetNativeDeviceProperty(set, kComPortClass, index, property, text, maxChars);
    }
    void DestroyDeviceSet(DeviceSet set) override { win32::DestroyNativeDeviceSet(set); }
};

}  // namespace

EnumerationPlatform& SystemEnumerationPlatform() {
    // Made at the first call and never deleted, so the reference stays valid during the
    // destruction of other static objects.
    static auto* platform = new SystemPlatform;
    return *platform;
}

}  // namespace serial
