/*
 * Answers registry and device-interface queries from tables in memory that a test fills
 * beforehand. The registry is a flat map from lower-cased full path to key, and an open handle is
 * just a number mapped to such a path. Calls on a handle resolve it afresh, from number to path to
 * key, so values added after the opening are seen too. The device calls index one shared list,
 * whichever set they are given. Nothing here takes a lock.
 */
#include "serial/testing/FakeEnumerationPlatform.h"

namespace serial::testing {
namespace {

constexpr DWORD ERROR_INVALID_DATA = 13;

// Folds ASCII letters only, 'A' (65) becoming 'a' (97); other characters keep their case, so names
// differing in an accented capital stay different keys.
std::u16string Lowered(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c + 32);
        }
    }
    return text;
}

// The limit is inclusive: 4 characters fit a maxChars of 4, 5 do not. A text that is too long is
// not truncated; the caller's string stays as it was. The caller picks the error because registry
// and device queries report this case differently.
DWORD CopyText(const std::u16string& from, std::u16string& to, std::size_t maxChars,
               DWORD tooLong) {
    if (from.size() > maxChars) {
        return tooLong;
    }
    to = from;
    return ERROR_SUCCESS;
}

}  // namespace

// Recurses up to the root, whose path is empty. For "Enum\USB" on an empty map, the root is made
// first and lists "Enum", then "Enum" lists "USB". The returned reference survives later
// insertions because std::map never moves its elements.
FakeEnumerationPlatform::Key& FakeEnumerationPlatform::MakeKey(const std::u16string& path) {
    const std::size_t slash = path.rfind(u'\\');
    // Only a key not yet in the map is added to its parent's list, so repeated calls don't list it
    // twice. The empty path ends the recursion.
    if (!path.empty() && keys_.count(Lowered(path)) == 0) {
        const std::u16string parent = slash == std::u16string::npos ? u"" : path.substr(0, slash);
        const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
        // The listed name keeps the case it was first added with; only the map's index is
        // lower-cased.
        MakeKey(parent).subkeys.push_back(name);
    }
    return keys_[Lowered(path)];
}

void FakeEnumerationPlatform::AddKey(const std::u16string& path) {
    MakeKey(path);
}

void FakeEnumerationPlatform::AddValue(const std::u16string& keyPath, const std::u16string& name,
                                       const std::u16string& data) {
    MakeKey(keyPath).values.emplace_back(name, data);
}

void FakeEnumerationPlatform::FailOpening(const std::u16string& keyPath) {
    // Only this key is marked: a key below it still opens when asked for by its full path.
    MakeKey(keyPath).failOpening = true;
}

// Null for a handle that was never given out or is already closed. The root too has an entry only
// once some key has been made.
const FakeEnumerationPlatform::Key* FakeEnumerationPlatform::KeyOf(RegistryKey key) const {
    const std::u16string* path = nullptr;
    if (key == HKEY_LOCAL_MACHINE) {
        static const std::u16string root;
        path = &root;
    } else if (auto it = handles_.find(key); it != handles_.end()) {
        path = &it->second;
    }
    if (path == nullptr) {
        return nullptr;
    }
    auto it = keys_.find(*path);
    return it != keys_.end() ? &it->second : nullptr;
}

DWORD FakeEnumerationPlatform::GetVersion(OsVersionInfo& out) {
    if (versionError != ERROR_SUCCESS) {
        return versionError;
    }
    out = version;
    return ERROR_SUCCESS;
}

DWORD FakeEnumerationPlatform::OpenKey(RegistryKey parent, const std::u16string& subKey,
                                       RegistryKey& key) {
    key = 0;
    std::u16string parentPath;
    if (parent != HKEY_LOCAL_MACHINE) {
        auto it = handles_.find(parent);
        if (it == handles_.end()) {
            return ERROR_INVALID_HANDLE;
        }
        parentPath = it->second;
    }
    // Directly below the root no separator is put in front, since stored paths don't begin with a
    // backslash.
    const std::u16string path = Lowered(parentPath.empty() ? subKey : parentPath + u"\\" + subKey);
    auto it = keys_.find(path);
    // A key marked to fail gives the same error as a missing one.
    if (it == keys_.end() || it->second.failOpening) {
        return ERROR_FILE_NOT_FOUND;
    }
    // Numbers are not reused, so opening one key twice counts as two open handles, and a closed
    // handle is not mistaken for a later one.
    key = nextHandle_++;
    handles_[key] = path;
    return ERROR_SUCCESS;
}

DWORD FakeEnumerationPlatform::EnumValueData(RegistryKey key, DWORD index, std::u16string& data,
                                             std::size_t maxChars) {
    const Key* k = KeyOf(key);
    if (k == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (index >= k->values.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    return CopyText(k->values[index].second, data, maxChars, ERROR_MORE_DATA);
}

DWORD FakeEnumerationPlatform::EnumSubKey(RegistryKey key, DWORD index, std::u16string& name,
                                          std::size_t maxChars) {
    const Key* k = KeyOf(key);
    if (k == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (index >= k->subkeys.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    return CopyText(k->subkeys[index], name, maxChars, ERROR_MORE_DATA);
}

DWORD FakeEnumerationPlatform::QueryTextValue(RegistryKey key, const std::u16string& valueName,
                                              std::u16string& data, std::size_t maxChars) {
    const Key* k = KeyOf(key);
    if (k == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    for (const auto& [name, value] : k->values) {
        // With two values of the same name the first added wins, as AddValue appends without
        // looking for duplicates.
        if (Lowered(name) == Lowered(valueName)) {
            return CopyText(value, data, maxChars, ERROR_MORE_DATA);
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

void FakeEnumerationPlatform::CloseKey(RegistryKey key) {
    handles_.erase(key);
}

DWORD FakeEnumerationPlatform::GetClassDevices(const InterfaceClassGuid& interfaceClass,
                                               DWORD flags, DeviceSet& set) {
    // The request is recorded before the ordered failure is considered, so a test can check it
    // either way.
    requestedClass = interfaceClass;
    requestedFlags = flags;
    if (classDevicesError != ERROR_SUCCESS) {
        set = INVALID_DEVICE_SET;
        return classDevicesError;
    }
    set = 0x5E7;
    // Only a successful call counts, so a failed one needs no DestroyDeviceSet.
    ++openSets_;
    return ERROR_SUCCESS;
}

DWORD FakeEnumerationPlatform::EnumInterface(DeviceSet, DWORD index) {
    // Tested before the range, so a failure can also replace the end of the list: with two
    // interfaces, one ordered at index 2 is returned instead of ERROR_NO_MORE_ITEMS.
    if (interfaceFailure && interfaceFailure->first == index) {
        return interfaceFailure->second;
    }
    return index < interfaces.size() ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS;
}

DWORD FakeEnumerationPlatform::GetInterfaceDevicePath(DeviceSet, DWORD index, std::u16string& path,
                                                      std::size_t maxChars) {
    if (index >= interfaces.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    return CopyText(interfaces[index].devicePath, path, maxChars, ERROR_INSUFFICIENT_BUFFER);
}

DWORD FakeEnumerationPlatform::GetDeviceProperty(DeviceSet, DWORD index, DWORD property,
                                                 std::u16string& text, std::size_t maxChars) {
    if (index >= interfaces.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    const DeviceInterface& device = interfaces[index];
    const std::optional<std::u16string>* value =
        property == SPDRP_FRIENDLYNAME           ? &device.friendlyName
        : property == SPDRP_DEVICEDESC           ? &device.description
        : property == SPDRP_LOCATION_INFORMATION ? &device.location
                                                 : nullptr;
    // The null test must come first, as it guards the dereference. A property that is set but
    // empty still succeeds; only an unset or unsupported one fails.
    if (value == nullptr || !*value) {
        return ERROR_INVALID_DATA;
    }
    return CopyText(**value, text, maxChars, ERROR_INSUFFICIENT_BUFFER);
}

void FakeEnumerationPlatform::DestroyDeviceSet(DeviceSet) {
    --openSets_;
}

}  // namespace serial::testing
