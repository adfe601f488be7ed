#pragma once
// The COM map: which device each COM number names on this machine.
//
// 1. The devices directory ($VELLICOR_DOSDEVICES, else
//    ${XDG_CONFIG_HOME:-$HOME/.config}/vellicor/dosdevices): each entry comN (1 <= N <= 255,
//    lower case, usually a symlink to a device) defines COM N and reserves N. These come
//    first, in ascending N.
// 2. Then the machine's serial ports under <sysfs>/class/tty that have a device, in the order
//    ttyS*, ttyUSB*, ttyACM*, ttyAMA* (each by its number), get 1, 2, 3 ... skipping reserved
//    numbers. Serial-core ports whose type reads 0 are placeholders without a UART and are
//    left out.

#include <optional>
#include <string>
#include <vector>

namespace serial {

struct ComMapEntry {
    int comNumber = 0;
    std::string devicePath;  // what to open: the comN entry, or <dev>/ttyXXX
};

// The devices directory the environment names; empty when neither it nor HOME is set.
std::string DevicesDirectoryFromEnvironment();

// The map over the given roots, devices-directory entries first. A missing directory or root
// contributes nothing.
std::vector<ComMapEntry> BuildComMap(const std::string& devicesDirectory,
                                     const std::string& sysfsRoot, const std::string& devRoot);

// The map of this machine: the environment's devices directory, /sys and /dev.
std::vector<ComMapEntry> SystemComMap();

std::optional<ComMapEntry> FindComPort(const std::vector<ComMapEntry>& map, int comNumber);

}  // namespace serial
