// CRC-16/MODBUS of the simulated transmitter. The simulator is the monitor's peer, so it keeps an
// implementation of its own (bitwise) rather than sharing the monitor's table-driven one.
#pragma once

#include <cstdint>
#include <span>

namespace vellicor::sim {

// The CRC as a number (polynomial 0xA001 reflected, initial 0xFFFF). On the line its low byte goes
// first. Over a frame that ends in its correct CRC the result is 0.
std::uint16_t ModbusCrc(std::span<const std::uint8_t> bytes);

}  // namespace vellicor::sim
