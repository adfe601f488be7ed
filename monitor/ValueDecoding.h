#pragma once
// The transmitter's four input registers as the window shows them: engineering values with the
// window's rounding and the transmitter's sign rule.

#include <array>
#include <cstdint>
#include <string>

#include "protocol/ModbusRtuCodec.h"

// The four value texts, indexed by register number (REG_PRESSURE to REG_P20).
using ValueTexts = std::array<std::u16string, 4>;

// The texts before any reply: "0.00", "0.0", "0.00", "0.00".
ValueTexts ZeroValueTexts();

// The texts of a slot's register block; the zero texts while it holds no reply (count 0).
ValueTexts DecodeValueTexts(const RtuRegisterBlock& registers);

// The values the texts show, as numbers: what reading each text gives (5.93 for "5.93"), made
// without the text. Indexed like ValueTexts; zeros while the block holds no reply.
using ValueNumbers = std::array<double, 4>;
ValueNumbers DecodeValueNumbers(const RtuRegisterBlock& registers);

// The transmitter's negative values are one short of two's complement: 65535 stands for 0.
int RawToSigned(std::uint16_t raw);
