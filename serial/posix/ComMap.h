#pragma once
// The COM map: which device each COM number names on this machine.
//
// 1. The devices directory ($VELLICOR_DOSDEVICES, else
//    ${XDG_CONFIG_HOME:-$HOME/.config}/vellicor/dosdevices), as Wine's dosdevices: each entry
//    comN (1 <= N <= 255, lower case, usually a symlink) defines COM N and reserves N, whether
//    or not it points at anything now (an adapter may be plugged in later).
// 2. Every serial port under <sysfs>/class/tty that has a device (ttyS*, ttyUSB*, ttyACM*,
//    ttyAMA*, in that order and each by its number; serial-core placeholders whose type reads 0
//    are left out) and that no entry reaches (resolved paths compared) is numbered once and
//    for good: a link comN for the lowest free N is written into the devices directory,
//    pointing at the port's most stable name (<dev>/serial/by-id/..., else
//    <dev>/serial/by-path/..., else the node). From then on the adapter keeps that number,
//    whichever ttyUSBn the kernel gives it. When the directory cannot be written the number
//    holds for the session only, and the map says why.
//
// The program builds the map once, at its first use (start-up's enumeration), and keeps it for
// the session: COM n opens what the entry of n names, resolved at the time of opening.

#include <optional>
#include <string>
#include <vector>

namespace serial {

struct ComMapEntry {
    int comNumber = 0;
    // What to open: the comN entry of the devices directory, or, for a number that holds for
    // the session only, the port's stable name.
    std::string devicePath;
};

struct ComMap {
    // Entries that lead elsewhere than to the machine's serial ports (a simulator's
    // pseudo-terminal, say) in ascending N, then those of the machine's ports, linked before or
    // now, in ascending N too.
    std::vector<ComMapEntry> entries;
    // Empty, or why new numbers hold for this session only (one line, for standard error).
    std::string sessionOnlyReason;
};

// The devices directory the environment names; empty when neither it nor HOME is set.
std::string DevicesDirectoryFromEnvironment();

// Reads the devices directory and numbers the ports no entry reaches, writing their links. A
// missing sysfs or dev root contributes nothing; a missing devices directory is created.
ComMap BuildComMap(const std::string& devicesDirectory, const std::string& sysfsRoot,
                   const std::string& devRoot);

// The session's map of this machine (the environment's devices directory, /sys and /dev),
// built at the first call; that call writes the reason for session-only numbers, if any, to
// standard error.
std::vector<ComMapEntry> SessionComMap();
// Test seam: the next SessionComMap() builds the map afresh.
void ForgetSessionComMap();

// What COM n opens: its entry in the session's map, else an entry comN that the devices
// directory has now (a link made after start-up); none when neither exists.
std::optional<ComMapEntry> FindComPort(int comNumber);
std::optional<ComMapEntry> FindComPort(const std::vector<ComMapEntry>& map, int comNumber);

}  // namespace serial
