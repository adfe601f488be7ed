#pragma once
// Lookup tables of the table-driven CRC-16/MODBUS (reflected polynomial 0xA001): for each byte
// value i, the low-order and the high-order byte of the remainder that i leaves after eight
// shifts. One lookup pair per frame byte replaces eight shift-and-xor steps.

#include <cstdint>

extern const std::uint8_t kCrcTableLow[256];   // begins 0x00, 0xC1, 0x81, 0x40
extern const std::uint8_t kCrcTableHigh[256];  // begins 0x00, 0xC0, 0xC1, 0x01
