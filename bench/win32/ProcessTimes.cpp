/*
 * Sums two of the GetProcessTimes figures as seconds; a failed query yields 0.0 with no error
 * signal.
 */
#include "bench/win32/ProcessTimes.h"

#include <windows.h>

double ProcessCpuSeconds() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        return 0.0;
    }
    // Copies the 32-bit halves, since a FILETIME may lack 8-byte alignment; high 1, low 0 gives
    // about 429.5 s.
    auto seconds = [](const FILETIME& t) {
        ULARGE_INTEGER ticks;
        ticks.LowPart = t.dwLowDateTime;
        ticks.HighPart = t.dwHighDateTime;
        return static_cast<double>(ticks.QuadPart) / 1e7;  // 100 ns units
    };
    return seconds(kernel) + seconds(user);
}
