#pragma once
// The port enumeration over a fixture: the system's registry list of serial devices (the
// method of major version 6) holding the given names, or a failing version query. Installed
// while it lives.

#include <string>
#include <vector>

#include "serial/EnumerationPlatform.h"

namespace app_testing {

class FakeEnumeration : public serial::EnumerationPlatform {
  public:
    explicit FakeEnumeration(std::vector<std::u16string> names) : names_(std::move(names)) {
        serial::SetEnumerationPlatformForTesting(this);
    }
    ~FakeEnumeration() override { serial::SetEnumerationPlatformForTesting(nullptr); }

    // The version query fails with this system error code.
    void FailVersion(DWORD error) { versionError_ = error; }

    DWORD GetVersion(serial::OsVersionInfo& version) override {
        if (versionError_ != serial::ERROR_SUCCESS) {
            return versionError_;
        }
        version.majorVersion = 6;
        version.platformId = serial::VER_PLATFORM_WIN32_NT;
        return serial::ERROR_SUCCESS;
    }
    DWORD OpenKey(serial::RegistryKey, const std::u16string&, serial::RegistryKey& key) override {
        key = 1;
        return serial::ERROR_SUCCESS;
    }
    DWORD EnumValueData(serial::RegistryKey, DWORD index, std::u16string& data,
                        std::size_t) override {
        if (index >= names_.size()) {
            return serial::ERROR_NO_MORE_ITEMS;
        }
        data = names_[index];
        return serial::ERROR_SUCCESS;
    }
    DWORD EnumSubKey(serial::RegistryKey, DWORD, std::u16string&, std::size_t) override {
        return serial::ERROR_NO_MORE_ITEMS;
    }
    DWORD QueryTextValue(serial::RegistryKey, const std::u16string&, std::u16string&,
                         std::size_t) override {
        return serial::ERROR_FILE_NOT_FOUND;
    }
    void CloseKey(serial::RegistryKey) override {}
    DWORD GetClassDevices(const serial::InterfaceClassGuid&, DWORD,
                          serial::DeviceSet& set) override {
        set = serial::INVALID_DEVICE_SET;
        return serial::ERROR_NOT_SUPPORTED;
    }
    DWORD EnumInterface(serial::DeviceSet, DWORD) override { return serial::ERROR_NO_MORE_ITEMS; }
    DWORD GetInterfaceDevicePath(serial::DeviceSet, DWORD, std::u16string&, std::size_t) override {
        return serial::ERROR_NO_MORE_ITEMS;
    }
    DWORD GetDeviceProperty(serial::DeviceSet, DWORD, DWORD, std::u16string&,
                            std::size_t) override {
        return serial::ERROR_NO_MORE_ITEMS;
    }
    void DestroyDeviceSet(serial::DeviceSet) override {}

  private:
    std::vector<std::u16string> names_;
    DWORD versionError_ = serial::ERROR_SUCCESS;
};

}  // namespace app_testing
