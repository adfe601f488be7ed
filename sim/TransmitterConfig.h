// What the simulated transmitter holds and how it misbehaves. Every fault is off by default.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/LineTiming.h"

namespace vellicor::sim {

using namespace std::chrono_literals;

// Input registers 0 to 3, read with function 4.
enum InputRegister : std::size_t {
    kPressureRegister = 0,     // pressure, raw / 1000 = Bara
    kTemperatureRegister = 1,  // temperature, raw / 100 = C
    kDensityRegister = 2,      // density, raw / 100 = Kg/m3
    kP20Register = 3,          // pressure referred to 20 C, raw / 1000 = Bara
    kInputRegisterCount = 4,
};

// Holding register with the slave address, read with function 3 and written with function 6.
inline constexpr std::uint16_t kAddressRegister = 0x6600;

inline constexpr std::uint8_t kLowestSlaveAddress = 1;
inline constexpr std::uint8_t kHighestSlaveAddress = 247;

// Standard Modbus exception codes.
inline constexpr std::uint8_t kIllegalFunction = 1;
inline constexpr std::uint8_t kIllegalDataAddress = 2;
inline constexpr std::uint8_t kIllegalDataValue = 3;

// A slow triangle wave added to all four input registers: 0 at time 0, +amplitude at a quarter of
// the period, 0 at half, -amplitude at three quarters. Integer arithmetic, so tests can predict it
// exactly. The sum wraps as a 16-bit register does.
struct Drift {
    bool enabled = false;
    SimTime period = 60s;
    std::int32_t amplitude = 200;  // in raw counts
};

// A leak: density and P20 fall steadily by this percentage of their set values per day, down to 0
// (pressure and temperature keep theirs). Applied before the drift's triangle wave.
struct Leak {
    double percentPerDay = 0;  // 0: no leak
};

struct Faults {
    bool silent = false;  // hears nothing, answers nothing, changes nothing
    bool badCrc = false;  // replies carry a wrong CRC (the request is still carried out)
    std::optional<std::uint8_t> replyAddress;   // replies carry this slave address instead
    std::optional<std::uint8_t> exceptionCode;  // every reply is this exception instead
    std::size_t splitAfter = 0;                 // 0: no split; else pause after this many bytes
    SimTime splitPause = 0ms;
};

struct TransmitterConfig {
    std::uint8_t address = 1;
    // 6.000 Bara, 23.5 C, 38.50 Kg/m3, 5.930 Bara: plausible for a gas compartment.
    std::array<std::uint16_t, kInputRegisterCount> inputRegisters{6000, 2350, 3850, 5930};
    // From the end of the request to the start of the reply.
    SimTime replyDelay = 5ms;
    Drift drift;
    Leak leak;
    Faults faults;
};

}  // namespace vellicor::sim
