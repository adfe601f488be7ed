#pragma once
// The system's English text for an error code of the comm device (errno on POSIX, the
// system's error code on Windows), whatever the user's locale, as the port's error box shows
// it; and which codes mean that the device has gone.

#include <string>

namespace serial {

std::u16string SystemErrorText(int errorNumber);

// True for the codes a device reports once it has been unplugged or its far end has hung up.
bool MeansDeviceGone(int error);

}  // namespace serial
