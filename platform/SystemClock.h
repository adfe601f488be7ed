#pragma once
// The real clocks, for the backends that run on them (the Qt and Win32 ones); the headless
// backend has its virtual clock instead.

#include <chrono>
#include <cstdint>

namespace platform {

// Milliseconds since the Unix epoch, by the wall clock.
inline std::int64_t SystemNowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Milliseconds of a clock that never goes back.
inline std::int64_t SteadyNowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace platform
