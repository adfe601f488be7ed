// The Win32 texts of the port's error box: FormatMessageW's English text for the system's
// error code.

#include "serial/ErrorText.h"

#include "serial/win32/NativeComm.h"

namespace serial {

std::u16string SystemErrorText(int errorNumber) {
    return win32::NativeErrorText(static_cast<std::uint32_t>(errorNumber));
}

bool MeansDeviceGone(int error) {
    switch (error) {
        case 5:     // ERROR_ACCESS_DENIED: what USB serial drivers report once unplugged
        case 6:     // ERROR_INVALID_HANDLE
        case 21:    // ERROR_NOT_READY: Wine, once the far end of a pseudo-terminal has gone
        case 22:    // ERROR_BAD_COMMAND
        case 31:    // ERROR_GEN_FAILURE: the device does not work
        case 109:   // ERROR_BROKEN_PIPE: Wine, as the far end of a pseudo-terminal goes
        case 995:   // ERROR_OPERATION_ABORTED: the driver ended its I/O with the device
        case 1167:  // ERROR_DEVICE_NOT_CONNECTED
        case 1617:  // ERROR_DEVICE_REMOVED
            return true;
        default:
            return false;
    }
}

}  // namespace serial
