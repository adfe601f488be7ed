/*
 * Answers the port enumeration's registry questions from the COM map. A caller opens the one known
 * key, reads its values by index until ERROR_NO_MORE_ITEMS and closes it. Opening copies the port
 * names into a snapshot, so the list does not shift while it is being read. The device set calls
 * find nothing, which leaves the registry key as the only source of ports.
 */
#include <mutex>
#include <vector>

#include "serial/EnumerationPlatform.h"
#include "serial/posix/ComMap.h"

namespace serial {
namespace {

// Registry key names ignore case. Only A to Z are changed, which is enough for the ASCII name
// compared below.
std::u16string Lowered(const std::u16string& text) {
    std::u16string lower = text;
    for (char16_t& c : lower) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c + 32);
        }
    }
    return lower;
}

// Linux seen through the enumeration's eyes, as Wine presents it: version 6 of the NT family,
// and the one registry key that version reads, HKLM\Hardware\DeviceMap\SerialComm, whose
// values are the COM map's ports ("COM1", "COM3", ...). Nothing else exists.
class SystemPlatform final : public EnumerationPlatform {
  public:
    DWORD GetVersion(OsVersionInfo& version) override {
        version = {6, 1, 7601, VER_PLATFORM_WIN32_NT};
        return ERROR_SUCCESS;
    }

    DWORD OpenKey(RegistryKey parent, const std::u16string& subKey, RegistryKey& key) override {
        // A failed open hands back 0, which lies below kFirstKey and so is refused by
        // EnumValueData and ignored by CloseKey.
        key = 0;
        if (parent != HKEY_LOCAL_MACHINE || Lowered(subKey) != u"hardware\\devicemap\\serialcomm") {
            return ERROR_FILE_NOT_FOUND;
        }
        // Built before the lock is taken, so reading the COM map does not hold up other threads'
        // queries.
        std::vector<std::u16string> names;
        for (const ComMapEntry& entry : SessionComMap()) {
            std::u16string name = u"COM";
            for (char c : std::to_string(entry.comNumber)) {
                name.push_back(static_cast<char16_t>(c));
            }
            names.push_back(name);
        }
        std::lock_guard guard(mutex_);
        snapshots_.push_back(std::move(names));
        // The key is the snapshot's position plus kFirstKey: the first open gives 0x1000, the
        // second 0x1001.
        key = kFirstKey + snapshots_.size() - 1;
        return ERROR_SUCCESS;
    }

    DWORD EnumValueData(RegistryKey key, DWORD index, std::u16string& data,
                        std::size_t maxChars) override {
        std::lock_guard guard(mutex_);
        const std::vector<std::u16string>* names = SnapshotLocked(key);
        if (names == nullptr) {
            return ERROR_INVALID_HANDLE;
        }
        if (index >= names->size()) {
            return ERROR_NO_MORE_ITEMS;
        }
        // "COM10" has 5 characters, so a maxChars of 4 gives ERROR_MORE_DATA and leaves data
        // untouched.
        if ((*names)[index].size() > maxChars) {
            return ERROR_MORE_DATA;
        }
        data = (*names)[index];
        return ERROR_SUCCESS;
    }

    DWORD EnumSubKey(RegistryKey, DWORD, std::u16string&, std::size_t) override {
        return ERROR_NO_MORE_ITEMS;
    }

    DWORD QueryTextValue(RegistryKey, const std::u16string&, std::u16string&,
                         std::size_t) override {
        return ERROR_FILE_NOT_FOUND;
    }

    void CloseKey(RegistryKey key) override {
        std::lock_guard guard(mutex_);
        if (key >= kFirstKey && key - kFirstKey < snapshots_.size()) {
            // Emptied but not erased, because erasing would shift the positions that later keys
            // stand for. A closed key reads as one without values.
            snapshots_[key - kFirstKey].clear();
        }
    }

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
    static constexpr RegistryKey kFirstKey = 0x1000;

    // The caller must hold mutex_ for as long as it uses the pointer: another OpenKey may move the
    // snapshots.
    const std::vector<std::u16string>* SnapshotLocked(RegistryKey key) const {
        if (key < kFirstKey || key - kFirstKey >= snapshots_.size()) {
            return nullptr;
        }
        return &snapshots_[key - kFirstKey];
    }

    std::mutex mutex_;
    // The port names as they were when each key was opened.
    std::vector<std::vector<std::u16string>> snapshots_;
};

}  // namespace

EnumerationPlatform& SystemEnumerationPlatform() {
    static auto* platform = new SystemPlatform;
    return *platform;
}

}  // namespace serial
