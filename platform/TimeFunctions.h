#pragma once
// Time helpers of the runtime library the program was written against. The clock is the
// installed backend's: the Qt backend reads the system clock, the headless backend its virtual
// clock, so time stamps in tests follow the virtual time.

#include <cstdint>
#include <ctime>
#include <string>

using Time64 = std::int64_t;  // seconds since 1970-01-01 00:00 UTC

namespace platform {

// The runtime library's _time64 and _localtime64_s, under names of their own: the C runtime of
// the Windows build has both, and its localtime_s calls _localtime64_s.

// The current time in seconds; also stored into *out when out is not null.
Time64 Time64Now(Time64* out = nullptr);

// Local broken-down time of *time. Returns 0, or EINVAL (with *out zeroed) for a
// null argument or a time outside 1970-01-01 00:00:00 to 3000-12-31 23:59:59 UTC, the range the
// original runtime converts.
int LocalTime64(std::tm* out, const Time64* time);

// strftime-style formatting into a buffer of maxChars UTF-16 units, terminator included: the
// result is empty when the formatted text does not fit or is empty, as wcsftime returns 0.
std::u16string FormatTime(const std::u16string& format, const std::tm& time,
                          std::size_t maxChars = 128);

// Milliseconds since 1970 by the backend's clock (the system clock without a backend).
std::int64_t NowMilliseconds();
// A monotonic millisecond count by the backend's clock.
std::int64_t SteadyMilliseconds();

}  // namespace platform
