/*
 * Computes the checksum bit by bit: each byte is folded into the low half, then eight right shifts
 * apply the polynomial whenever a 1 drops out, and empty input leaves 0xFFFF.
 */
#include "sim/ModbusCrc.h"

namespace vellicor::sim {

std::uint16_t ModbusCrc(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

}  // namespace vellicor::sim
