#pragma once
// A fixture for the port enumeration: a version, a small registry under HKEY_LOCAL_MACHINE and a
// list of COM-port device interfaces, with failures to order. It counts the keys and device sets
// left open, so a test can see that every way out releases them.
//
//     serial::testing::ScopedEnumerationPlatform platform;   // installed while it lives
//     platform.version = {6, 1, 7601, serial::VER_PLATFORM_WIN32_NT};
//     platform.AddValue(u"Hardware\\DeviceMap\\SerialComm", u"\\Device\\Serial0", u"COM1");
//     std::vector<SSerInfo> ports;
//     EnumerateSerialPorts(ports);                          // one record, COM1

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "serial/EnumerationPlatform.h"

namespace serial::testing {

class FakeEnumerationPlatform : public EnumerationPlatform {
  public:
    OsVersionInfo version{6, 1, 7601, VER_PLATFORM_WIN32_NT};
    DWORD versionError = ERROR_SUCCESS;

    // Keys are paths below HKEY_LOCAL_MACHINE such as u"Enum\\USBPORTS\\DEV\\0"; parents are
    // made as needed, subkeys keep the order they were added in.
    void AddKey(const std::u16string& path);
    void AddValue(const std::u16string& keyPath, const std::u16string& name,
                  const std::u16string& data);
    // The key is listed by its parent but cannot be opened.
    void FailOpening(const std::u16string& keyPath);

    struct DeviceInterface {
        std::u16string devicePath;
        std::optional<std::u16string> friendlyName;
        std::optional<std::u16string> description;
        std::optional<std::u16string> location;
    };
    std::vector<DeviceInterface> interfaces;
    DWORD classDevicesError = ERROR_SUCCESS;                  // not 0: the device set cannot be had
    std::optional<std::pair<DWORD, DWORD>> interfaceFailure;  // member index, error code
    InterfaceClassGuid requestedClass{};
    DWORD requestedFlags = 0;

    int OpenKeys() const { return static_cast<int>(handles_.size()); }
    int OpenDeviceSets() const { return openSets_; }

    DWORD GetVersion(OsVersionInfo& out) override;
    DWORD OpenKey(RegistryKey parent, const std::u16string& subKey, RegistryKey& key) override;
    DWORD EnumValueData(RegistryKey key, DWORD index, std::u16string& data,
                        std::size_t maxChars) override;
    DWORD EnumSubKey(RegistryKey key, DWORD index, std::u16string& name,
                     std::size_t maxChars) override;
    DWORD QueryTextValue(RegistryKey key, const std::u16string& valueName, std::u16string& data,
                         std::size_t maxChars) override;
    void CloseKey(RegistryKey key) override;
    DWORD GetClassDevices(const InterfaceClassGuid& interfaceClass, DWORD flags,
                          DeviceSet& set) override;
    DWORD EnumInterface(DeviceSet set, DWORD index) override;
    DWORD GetInterfaceDevicePath(DeviceSet set, DWORD index, std::u16string& path,
                                 std::size_t maxChars) override;
    DWORD GetDeviceProperty(DeviceSet set, DWORD index, DWORD property, std::u16string& text,
                            std::size_t maxChars) override;
    void DestroyDeviceSet(DeviceSet set) override;

  private:
    struct Key {
        std::vector<std::pair<std::u16string, std::u16string>> values;
        std::vector<std::u16string> subkeys;
        bool failOpening = false;
    };
    Key& MakeKey(const std::u16string& path);
    const Key* KeyOf(RegistryKey key) const;

    std::map<std::u16string, Key> keys_;  // by lower-case path; "" is HKEY_LOCAL_MACHINE
    std::map<RegistryKey, std::u16string> handles_;
    RegistryKey nextHandle_ = 0x100;
    int openSets_ = 0;
};

// Installed while it lives; the platform it replaced comes back.
class ScopedEnumerationPlatform : public FakeEnumerationPlatform {
  public:
    ScopedEnumerationPlatform() : replaced_(SetEnumerationPlatformForTesting(this)) {}
    ~ScopedEnumerationPlatform() override { SetEnumerationPlatformForTesting(replaced_); }

  private:
    EnumerationPlatform* replaced_;
};

}  // namespace serial::testing
