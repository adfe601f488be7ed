// Timing of the simulated RS-485 line: 9600 baud, 8 data bits, no parity, 1 stop bit.
#pragma once

#include <chrono>
#include <cstdint>

namespace vellicor::sim {

// Time on the simulated line. Microseconds keep a character time (1041.67 us) close enough, and
// milliseconds convert to it implicitly and exactly.
using SimTime = std::chrono::microseconds;

inline constexpr std::int64_t kLineBaud = 9600;
// Start bit, 8 data bits, stop bit.
inline constexpr std::int64_t kBitsPerCharacter = 10;

// Time that n characters take on the line. Computed from n, never by adding single character
// times, so a long reply does not drift.
constexpr SimTime CharacterTimes(std::int64_t n) {
    return SimTime(n * kBitsPerCharacter * 1'000'000 / kLineBaud);
}

// Modbus RTU ends a frame after 3.5 character times of silence (3645 us at 9600 baud).
inline constexpr SimTime kFrameSilence =
    SimTime(35 * kBitsPerCharacter * 1'000'000 / (10 * kLineBaud));

}  // namespace vellicor::sim
