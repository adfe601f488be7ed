#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "protocol/Crc16Tables.h"
#include "protocol/ModbusRtuCodec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint16_t Crc(const Bytes& bytes) {
    return ModbusRtuCodec::ComputeCrc16(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
}

// The remainder of i after eight shifts through the reflected polynomial, bit by bit.
std::uint16_t ShiftThroughPolynomial(unsigned i) {
    std::uint16_t v = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
        v = (v & 1) ? static_cast<std::uint16_t>((v >> 1) ^ 0xA001)
                    : static_cast<std::uint16_t>(v >> 1);
    }
    return v;
}

TEST(Crc16Tables, AreTheRemaindersOfPolynomial0xA001) {
    for (unsigned i = 0; i < 256; ++i) {
        const std::uint16_t remainder = ShiftThroughPolynomial(i);
        EXPECT_EQ(kCrcTableLow[i], remainder & 0xFF) << "entry " << i;
        EXPECT_EQ(kCrcTableHigh[i], remainder >> 8) << "entry " << i;
    }
}

TEST(ComputeCrc16, CheckValueOfTheDigitsOneToNineGoesOnTheLineAs37Then4B) {
    Bytes digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // CRC-16/MODBUS check value 0x4B37, low-order byte first on the line.
    EXPECT_EQ(Crc(digits), 0x374B);
    digits.insert(digits.end(), {0x37, 0x4B});
    EXPECT_EQ(Crc(digits), 0);
}

TEST(ComputeCrc16, EmptyInputLeavesTheInitialValue) {
    EXPECT_EQ(ModbusRtuCodec::ComputeCrc16(nullptr, 0), 0xFFFF);
    const std::uint8_t byte = 0x01;
    EXPECT_EQ(ModbusRtuCodec::ComputeCrc16(&byte, 0), 0xFFFF);
}

// Complete frames from the field, CRC included. Over the frame without its CRC the routine
// returns the two CRC bytes in line order; over the whole frame it returns 0.
TEST(ComputeCrc16, KnownFramesEndInTheirCrc) {
    const std::vector<Bytes> frames = {
        {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9},  // read input registers 0..3
        {0x00, 0x03, 0x66, 0x00, 0x00, 0x01, 0x9B, 0x53},  // read register 0x6600 at address 0
        {0x01, 0x06, 0x66, 0x00, 0x00, 0x02, 0x16, 0x83},  // write 2 into register 0x6600
        {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD},  // read holding registers 0..9
        {0x01, 0x84, 0x02, 0xC2, 0xC1},                    // exception: illegal data address
    };
    for (const Bytes& frame : frames) {
        const Bytes body(frame.begin(), frame.end() - 2);
        const std::uint16_t onLine =
            static_cast<std::uint16_t>(frame[frame.size() - 2] << 8 | frame[frame.size() - 1]);
        EXPECT_EQ(Crc(body), onLine) << ::testing::PrintToString(frame);
        EXPECT_EQ(Crc(frame), 0) << ::testing::PrintToString(frame);
    }
}

}  // namespace
