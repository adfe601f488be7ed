#include "serial/posix/ComMap.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>
#include <system_error>

namespace serial {
namespace {

namespace fs = std::filesystem;

constexpr int kHighestComNumber = 255;

// The number after `prefix` in `name` when the rest is all digits without a leading zero (a
// lone 0 is allowed); -1 otherwise.
int NumberAfter(std::string_view name, std::string_view prefix) {
    if (name.substr(0, prefix.size()) != prefix) {
        return -1;
    }
    const std::string_view digits = name.substr(prefix.size());
    if (digits.empty() || digits.size() > 6 || (digits[0] == '0' && digits.size() > 1)) {
        return -1;
    }
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A serial-core port without a UART behind it: its type attribute reads 0 (PORT_UNKNOWN).
bool IsPlaceholder(const fs::path& ttyDirectory) {
    std::ifstream typeFile(ttyDirectory / "type");
    if (!typeFile) {
        return false;
    }
    std::string type;
    std::getline(typeFile, type);
    return Trimmed(type) == "0";
}

std::vector<ComMapEntry> DevicesDirectoryEntries(const std::string& devicesDirectory) {
    std::vector<ComMapEntry> entries;
    std::error_code error;
    if (devicesDirectory.empty()) {
        return entries;
    }
    for (fs::directory_iterator it(devicesDirectory, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        const int number = NumberAfter(name, "com");
        if (number >= 1 && number <= kHighestComNumber) {
            entries.push_back({number, it->path().string()});
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const ComMapEntry& a, const ComMapEntry& b) { return a.comNumber < b.comNumber; });
    return entries;
}

struct RealPort {
    int family = 0;
    int number = 0;
    std::string name;
};

std::vector<RealPort> RealPorts(const std::string& sysfsRoot) {
    static constexpr std::array<std::string_view, 4> kFamilies = {"ttyS", "ttyUSB", "ttyACM",
                                                                  "ttyAMA"};
    std::vector<RealPort> ports;
    std::error_code error;
    const fs::path classTty = fs::path(sysfsRoot) / "class" / "tty";
    for (fs::directory_iterator it(classTty, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        for (std::size_t family = 0; family < kFamilies.size(); ++family) {
            const int number = NumberAfter(name, kFamilies[family]);
            if (number < 0) {
                continue;
            }
            std::error_code statError;
            // Only ports with a device behind them; virtual consoles and the like have none.
            if (fs::symlink_status(it->path() / "device", statError).type() ==
                    fs::file_type::not_found ||
                statError || IsPlaceholder(it->path())) {
                break;
            }
            ports.push_back({static_cast<int>(family), number, name});
            break;
        }
    }
    std::sort(ports.begin(), ports.end(), [](const RealPort& a, const RealPort& b) {
        return a.family != b.family ? a.family < b.family : a.number < b.number;
    });
    return ports;
}

}  // namespace

std::string DevicesDirectoryFromEnvironment() {
    const char* explicitDirectory = std::getenv("VELLICOR_DOSDEVICES");
    if (explicitDirectory != nullptr && *explicitDirectory != '\0') {
        return explicitDirectory;
    }
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && *configHome == '/') {
        return (fs::path(configHome) / "vellicor" / "dosdevices").string();
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return (fs::path(home) / ".config" / "vellicor" / "dosdevices").string();
    }
    return {};
}

std::vector<ComMapEntry> BuildComMap(const std::string& devicesDirectory,
                                     const std::string& sysfsRoot, const std::string& devRoot) {
    std::vector<ComMapEntry> map = DevicesDirectoryEntries(devicesDirectory);
    std::set<int> reserved;
    for (const ComMapEntry& entry : map) {
        reserved.insert(entry.comNumber);
    }
    int next = 1;
    for (const RealPort& port : RealPorts(sysfsRoot)) {
        while (reserved.count(next) != 0) {
            ++next;
        }
        if (next > kHighestComNumber) {
            break;
        }
        map.push_back({next, (fs::path(devRoot) / port.name).string()});
        ++next;
    }
    return map;
}

std::vector<ComMapEntry> SystemComMap() {
    return BuildComMap(DevicesDirectoryFromEnvironment(), "/sys", "/dev");
}

std::optional<ComMapEntry> FindComPort(const std::vector<ComMapEntry>& map, int comNumber) {
    for (const ComMapEntry& entry : map) {
        if (entry.comNumber == comNumber) {
            return entry;
        }
    }
    return std::nullopt;
}

}  // namespace serial
