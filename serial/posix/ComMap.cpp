/*
 * Gives each serial port of a Linux machine a COM number and remembers it as a symlink, so that
 * the number outlasts the session. BuildComMap reads the existing comN entries, finds the ports in
 * sysfs, and gives those no entry reaches the lowest free numbers. Paths are compared in resolved
 * form, so different names of one device count as the same port. SessionComMap builds this map
 * once under a mutex and hands out copies; FindComPort searches it and then looks at the directory
 * again. File system errors are taken as error codes and mostly read as "nothing there".
 */
#include "serial/posix/ComMap.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>

namespace serial {
namespace {

namespace fs = std::filesystem;

// Bounds both the entries that are read and the numbers that are given out.
constexpr int kHighestComNumber = 255;

// The number after `prefix` in `name` when the rest is all digits without a leading zero (a
// lone 0 is allowed); -1 otherwise.
int NumberAfter(std::string_view name, std::string_view prefix) {
    // A name shorter than the prefix also fails here, because substr stops at the end of the name.
    if (name.substr(0, prefix.size()) != prefix) {
        return -1;
    }
    const std::string_view digits = name.substr(prefix.size());
    // Six digits at most keep the value below 1,000,000, so the sum cannot overflow an int.
    // Refusing leading zeros means com1 and com01 cannot both claim number 1.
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

// The result is a view into the caller's text and is valid no longer than that text.
std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Where a path leads in the end; empty when it leads nowhere (a dangling link).
std::string Resolved(const fs::path& path) {
    std::error_code error;
    // canonical follows each link and needs the final target to exist; the error_code form reports
    // a dangling link without throwing.
    const fs::path target = fs::canonical(path, error);
    return error ? std::string() : target.string();
}

// A serial-core port without a UART behind it: its type attribute reads 0 (PORT_UNKNOWN).
bool IsPlaceholder(const fs::path& ttyDirectory) {
    std::ifstream typeFile(ttyDirectory / "type");
    if (!typeFile) {
        // A port without a type attribute is not a placeholder, so it is kept.
        return false;
    }
    std::string type;
    std::getline(typeFile, type);
    return Trimmed(type) == "0";
}

// Lists the comN entries in number order. A dangling link is listed too, since its number stays
// reserved; com0, com256 and other names are ignored.
std::vector<ComMapEntry> DevicesDirectoryEntries(const std::string& devicesDirectory) {
    std::vector<ComMapEntry> entries;
    std::error_code error;
    if (devicesDirectory.empty()) {
        return entries;
    }
    // A missing or unreadable directory sets the error and the loop does not run; an error on the
    // way ends it with the entries found so far.
    for (fs::directory_iterator it(devicesDirectory, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        const int number = NumberAfter(name, "com");
        if (number >= 1 && number <= kHighestComNumber) {
            // Stores the path of the entry itself, not its target, so the link is followed when
            // the port is opened.
            entries.push_back({number, it->path().string()});
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const ComMapEntry& a, const ComMapEntry& b) { return a.comNumber < b.comNumber; });
    return entries;
}

// The family is an index into the list of name prefixes in RealPorts and serves as the first sort
// key.
struct RealPort {
    int family = 0;
    int number = 0;
    std::string name;
};

// Collects the tty names that belong to real serial hardware. Directory order is arbitrary, so the
// result is sorted to make numbering repeatable.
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
                // The family has matched, so this leaves the family loop and goes on to the next
                // tty.
                break;
            }
            ports.push_back({static_cast<int>(family), number, name});
            break;
        }
    }
    std::sort(ports.begin(), ports.end(), [](const RealPort& a, const RealPort& b) {
        // Comparing numbers instead of names puts ttyS2 before ttyS10, and the family puts both
        // before ttyUSB0.
        return a.family != b.family ? a.family < b.family : a.number < b.number;
    });
    return ports;
}

// The name of a device node that survives replugging: a udev link under serial/by-id (the
// adapter's make and serial number), else under serial/by-path (the USB socket it sits in),
// else the node itself (built-in UARTs have neither).
std::string StableName(const fs::path& devRoot, const fs::path& node, const std::string& target) {
    for (const char* kind : {"by-id", "by-path"}) {
        std::vector<fs::path> links;
        std::error_code error;
        for (fs::directory_iterator it(devRoot / "serial" / kind, error), end; !error && it != end;
             it.increment(error)) {
            links.push_back(it->path());
        }
        // Several links may lead to one node; sorting makes the choice the same on each run.
        std::sort(links.begin(), links.end());
        for (const fs::path& link : links) {
            // The target must be the resolved path of the node, because the links are compared in
            // resolved form.
            if (Resolved(link) == target) {
                return link.string();
            }
        }
    }
    return node.string();
}

// Writes directory/comN -> target; the errno of the failure, 0 when done.
int WriteLink(const fs::path& directory, int comNumber, const std::string& target) {
    std::error_code error;
    // Succeeds without an error when the directory is already there.
    fs::create_directories(directory, error);
    if (!error) {
        // Creating a symlink fails with EEXIST when the name is taken and never overwrites it.
        // BuildComMap relies on this to claim a number against another running instance.
        fs::create_symlink(target, directory / ("com" + std::to_string(comNumber)), error);
    }
    return error ? error.value() : 0;
}

// The error number matters just when a directory is given; with an empty one the text names the
// unset variables instead.
std::string SessionOnlyReason(const std::string& devicesDirectory, int error) {
    if (devicesDirectory.empty()) {
        return "vellicor: no devices directory (neither VELLICOR_DOSDEVICES nor HOME is set); "
               "COM numbers of new ports hold for this session only";
    }
    return "vellicor: cannot write COM links into " + devicesDirectory + " (" +
           std::strerror(error) + "); COM numbers of new ports hold for this session only";
}

// Whether an entry leads to one of the machine's serial ports: to one now, or, pointing nowhere,
// through an adapter's udev name or a tty node of the serial families (an unplugged adapter).
bool IsMachinePort(const std::string& entry, const std::set<std::string>& machineNodes) {
    // An entry that resolves is judged by its target alone; the name tests below are for dangling
    // ones.
    if (const std::string target = Resolved(entry); !target.empty()) {
        return machineNodes.count(target) != 0;
    }
    std::error_code error;
    fs::path path = entry;
    // Follows the link by hand, one hop at a time, since canonical gives no result for a missing
    // target. The limit of eight ends a circle of links.
    for (int hop = 0; hop < 8 && fs::is_symlink(path, error); ++hop) {
        const fs::path next = fs::read_symlink(path, error);
        if (error) {
            break;
        }
        // A relative link target counts from the directory that holds the link.
        path = next.is_absolute() ? next : path.parent_path() / next;
        const std::string text = path.lexically_normal().string();
        if (text.find("/serial/by-id/") != std::string::npos ||
            text.find("/serial/by-path/") != std::string::npos) {
            return true;
        }
    }
    // Here the path is the last one reached. A dangling com3 that points to /dev/ttyUSB0 ends as
    // ttyUSB0 and counts as a machine port, while one that points to /dev/pts/5 does not.
    const std::string name = path.filename().string();
    for (const char* family : {"ttyS", "ttyUSB", "ttyACM", "ttyAMA"}) {
        if (NumberAfter(name, family) >= 0) {
            return true;
        }
    }
    return false;
}

// The mutex guards both fields below it. The built flag is separate from the entries because a
// machine without ports has an empty map that is nonetheless complete.
struct SessionMap {
    std::mutex mutex;
    bool built = false;
    std::vector<ComMapEntry> entries;
};

SessionMap& Session() {
    // Never destroyed: a port thread may reopen its device while the process exits.
    static auto* session = new SessionMap;
    return *session;
}

}  // namespace

std::string DevicesDirectoryFromEnvironment() {
    const char* explicitDirectory = std::getenv("VELLICOR_DOSDEVICES");
    // A variable that is set but empty is treated as unset, here and for HOME.
    if (explicitDirectory != nullptr && *explicitDirectory != '\0') {
        return explicitDirectory;
    }
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // A relative path is passed over and HOME is tried next, so the result does not depend on the
    // working directory.
    if (configHome != nullptr && *configHome == '/') {
        return (fs::path(configHome) / "vellicor" / "dosdevices").string();
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return (fs::path(home) / ".config" / "vellicor" / "dosdevices").string();
    }
    return {};
}

ComMap BuildComMap(const std::string& devicesDirectory, const std::string& sysfsRoot,
                   const std::string& devRoot) {
    ComMap map;
    map.entries = DevicesDirectoryEntries(devicesDirectory);
    std::set<int> taken;
    std::set<std::string> reached;
    for (const ComMapEntry& entry : map.entries) {
        // Numbers of dangling entries are taken as well, so an unplugged adapter does not lose its
        // number to a new port.
        taken.insert(entry.comNumber);
        if (std::string target = Resolved(entry.devicePath); !target.empty()) {
            reached.insert(std::move(target));
        }
    }
    bool writable = !devicesDirectory.empty();
    // Never goes back, as each number below it is already taken. With com1 and com3 present, two
    // new ports get 2 and then 4.
    int next = 1;
    const std::vector<RealPort> realPorts = RealPorts(sysfsRoot);
    std::set<std::string> machineNodes;
    for (const RealPort& port : realPorts) {
        // Covers the ports that are already linked too, because the sorting at the end needs them
        // all. A port without a node adds an empty string, which IsMachinePort never looks up.
        machineNodes.insert(Resolved(fs::path(devRoot) / port.name));
    }
    for (const RealPort& port : realPorts) {
        const fs::path node = fs::path(devRoot) / port.name;
        const std::string target = Resolved(node);
        // The insert does two jobs: it detects a device that an entry reaches, and it records this
        // one so that a second name for it gets no second number.
        if (target.empty() || !reached.insert(target).second) {
            continue;  // no node (yet), or a link already reaches it
        }
        const std::string stable = StableName(devRoot, node, target);
        for (;;) {
            while (next <= kHighestComNumber && taken.count(next) != 0) {
                ++next;
            }
            // With all 255 numbers taken the port gets no entry.
            if (next > kHighestComNumber) {
                break;
            }
            const int number = next;
            // Marked before the link is tried, so after EEXIST the search moves on to the next
            // number instead of trying this one again.
            taken.insert(number);
            if (writable) {
                const int error = WriteLink(devicesDirectory, number, stable);
                if (error == EEXIST) {
                    continue;  // another instance took it a moment ago
                }
                if (error == 0) {
                    map.entries.push_back(
                        {number,
                         (fs::path(devicesDirectory) / ("com" + std::to_string(number))).string()});
                    break;
                }
                // After one failure no further links are tried. This port keeps the number just
                // chosen and, like those after it, is entered under its stable name.
                writable = false;
                map.sessionOnlyReason = SessionOnlyReason(devicesDirectory, error);
            } else if (map.sessionOnlyReason.empty()) {
                map.sessionOnlyReason = SessionOnlyReason(devicesDirectory, 0);
            }
            map.entries.push_back({number, stable});
            break;
        }
    }
    // Links to other devices (a simulator's pseudo-terminal, say) first, then the machine's own
    // ports, each group in number order: so the list keeps its order from one start to the next.
    std::set<int> machineNumbers;
    // Worked out once before sorting, so the comparison reads no files and gives the same answer
    // for a pair each time, as std::sort requires.
    for (const ComMapEntry& entry : map.entries) {
        if (IsMachinePort(entry.devicePath, machineNodes)) {
            machineNumbers.insert(entry.comNumber);
        }
    }
    std::sort(map.entries.begin(), map.entries.end(),
              [&](const ComMapEntry& a, const ComMapEntry& b) {
                  const bool aMachine = machineNumbers.count(a.comNumber) != 0;
                  const bool bMachine = machineNumbers.count(b.comNumber) != 0;
                  // If the groups differ, the first goes ahead exactly when the second is a
                  // machine port. With com1 on ttyS0, com2 on a pseudo-terminal and com3 on
                  // ttyUSB0 the order is 2, 1, 3.
                  return aMachine != bMachine ? bMachine : a.comNumber < b.comNumber;
              });
    return map;
}

std::vector<ComMapEntry> SessionComMap() {
    SessionMap& session = Session();
    // Held during the build, so threads that call at the same time wait for one map and do not
    // number the ports twice.
    std::lock_guard guard(session.mutex);
    if (!session.built) {
        ComMap map = BuildComMap(DevicesDirectoryFromEnvironment(), "/sys", "/dev");
        if (!map.sessionOnlyReason.empty()) {
            std::fprintf(stderr, "%s\n", map.sessionOnlyReason.c_str());
        }
        session.entries = std::move(map.entries);
        session.built = true;
    }
    // Returned by value: the copy is made under the lock and stays valid after
    // ForgetSessionComMap.
    return session.entries;
}

// Clears the memory only; links already written stay in the devices directory and are read by the
// next build.
void ForgetSessionComMap() {
    SessionMap& session = Session();
    std::lock_guard guard(session.mutex);
    session.built = false;
    session.entries.clear();
}

std::optional<ComMapEntry> FindComPort(int comNumber) {
    if (auto entry = FindComPort(SessionComMap(), comNumber)) {
        return entry;
    }
    // Reads the directory afresh on each miss and does not add the result to the session's map.
    return FindComPort(DevicesDirectoryEntries(DevicesDirectoryFromEnvironment()), comNumber);
}

// Returns a copy of the first match, or nothing for an unknown number. The map may be in any
// order, as the search is linear.
std::optional<ComMapEntry> FindComPort(const std::vector<ComMapEntry>& map, int comNumber) {
    for (const ComMapEntry& entry : map) {
        if (entry.comNumber == comNumber) {
            return entry;
        }
    }
    return std::nullopt;
}

}  // namespace serial
