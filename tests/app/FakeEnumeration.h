#pragma once
// The port enumeration over a fixture: the system's registry list of serial devices (the
// method of major version 6) holding the given names, or a failing version query. Installed
// while it lives.

#include <string>
#include <vector>

#include "serial/testing/FakeEnumerationPlatform.h"

namespace app_testing {

class FakeEnumeration : public serial::testing::ScopedEnumerationPlatform {
  public:
    explicit FakeEnumeration(const std::vector<std::u16string>& names) {
        const std::u16string serialComm = u"Hardware\\DeviceMap\\SerialComm";
        AddKey(serialComm);
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::u16string device = u"\\Device\\Serial";
            for (char c : std::to_string(i)) {
                device.push_back(static_cast<char16_t>(c));
            }
            AddValue(serialComm, device, names[i]);
        }
    }

    // The version query fails with this system error code.
    void FailVersion(DWORD error) { versionError = error; }
};

}  // namespace app_testing
