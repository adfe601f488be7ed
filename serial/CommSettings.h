#pragma once
// The texts a port is opened with: the device path "\\.\COMn" and the line settings text, and
// the reader of a settings text into a device control block.

#include <cstdint>
#include <string>

#include "serial/CommDevice.h"

namespace serial {

// "\\.\COM" followed by the number.
std::u16string FormatComDevicePath(std::uint32_t portNumber);
// The n of a path "\\.\COMn" (n from 1 to 255, no leading zero), or 0 for any other text.
int ParseComDevicePath(const std::u16string& devicePath);

// "baud=%d parity=%c data=%d stop=%d" filled in.
std::u16string FormatPortSettings(int baud, char parity, int dataBits, int stopBits);

// Reads a settings text of blank-separated key=value pairs: baud (a positive whole number),
// parity (n, o, e, m or s), data (5 to 8), stop (1, 1.5 or 2); keys and letters in any case.
// Each key given overlays its field of dcb. Returns 0, or EINVAL for an empty text, an
// unknown key or a bad value; then dcb is left as it was.
int BuildCommDCB(const std::u16string& settings, DCB& dcb);

}  // namespace serial
