#pragma once
// The time stamp of the clock and of the log file's header.

#include <cstdint>
#include <string>

// " YYYY/MM/DD hh:mm:ss " in local time (21 characters, a blank at each end), or the empty text
// when the time cannot be converted. time: seconds since 1970-01-01 00:00 UTC.
std::u16string FormatTimestamp(std::int64_t time);
