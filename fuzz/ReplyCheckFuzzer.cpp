// The reply checker and the register copy on any bytes: CModbusMaster::CheckReply after a request
// of function 3, 4 or 6, then CopyRegisters, checked against a plain reading of the frame.
//
// Input: byte 0 picks the request (bits 0-1: function 3, 4, 6 or none built; bit 7: the last two
// bytes are replaced by the frame's correct CRC, so that the parsers are reached), byte 1 is the
// slave address of the request, the rest is the received frame.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzCheck.h"
#include "protocol/ModbusMaster.h"

namespace {

// Bitwise CRC-16/MODBUS, independent of the codec's tables.
std::uint16_t ReferenceCrc(const std::uint8_t* data, std::size_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

constexpr std::uint8_t kFunctions[] = {FC_READ_HOLDING_REGISTERS, FC_READ_INPUT_REGISTERS,
                                       FC_WRITE_SINGLE_REGISTER, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::uint8_t function = kFunctions[data[0] & 3];
    const bool fixCrc = (data[0] & 0x80) != 0;
    const std::uint8_t slave = data[1];
    // The engine's receive buffer is larger than any frame the codec accepts; the checker may
    // read a few bytes past a short reply, as it does there.
    std::array<std::uint8_t, 512> rx{};
    const std::size_t length = std::min<std::size_t>(size - 2, 300);
    std::memcpy(rx.data(), data + 2, length);
    if (fixCrc && length >= 2) {
        const std::uint16_t crc = ReferenceCrc(rx.data(), length - 2);
        rx[length - 2] = static_cast<std::uint8_t>(crc & 0xFF);
        rx[length - 1] = static_cast<std::uint8_t>(crc >> 8);
    }

    CModbusMaster master;
    ModbusRtuCodec& codec = *master.codec;
    // Registers from an earlier reply: a refused frame must leave them alone.
    for (std::size_t i = 0; i < 128; ++i) {
        codec.registers.words[i] = static_cast<std::uint16_t>(0xA500 + i);
    }
    codec.registers.count = 7;
    if (function != 0) {
        codec.params = {0, 4, 2};
        std::array<std::uint8_t, 8> request{};
        std::uint16_t requestLength = 0;
        FUZZ_CHECK(master.PrepareRequest(function, slave, request.data(), &requestLength) == 0);
        FUZZ_CHECK(requestLength == 8 && ReferenceCrc(request.data(), 8) == 0);
    }
    const RtuRegisterBlock before = codec.registers;

    master.SetReply(rx.data(), static_cast<std::uint16_t>(length));
    std::uint8_t address = 0;
    std::uint8_t functionCode = 0;
    std::uint16_t payloadLength = 0;
    const int result = master.CheckReply(&address, &functionCode, &payloadLength);

    const bool crcGood = length >= 4 && length <= 256 && ReferenceCrc(rx.data(), length) == 0;
    FUZZ_CHECK(result == RTU_OK || result == RTU_E_FRAME ||
               (length == 0 && result == RTU_E_NO_FRAME));
    if (result == RTU_OK) {
        FUZZ_CHECK(crcGood);
        FUZZ_CHECK(address == rx[0] && functionCode == rx[1] && functionCode == function);
        FUZZ_CHECK(payloadLength == length - 3);
    }
    if (crcGood) {
        // The address, function code and payload length are reported even for a refused frame.
        FUZZ_CHECK(address == rx[0] && functionCode == rx[1] && payloadLength == length - 3);
    }

    // What the registers should hold now.
    RtuRegisterBlock expected = before;
    if (result == RTU_OK && function == FC_READ_INPUT_REGISTERS) {
        const std::size_t byteCount = rx[2];
        FUZZ_CHECK(byteCount + 2 == payloadLength);
        expected.count = static_cast<std::uint8_t>(byteCount / 2);
        for (std::size_t i = 0; i < expected.count; ++i) {
            expected.words[i] = static_cast<std::uint16_t>((rx[3 + 2 * i] << 8) | rx[4 + 2 * i]);
        }
    } else if (result == RTU_OK && function == FC_WRITE_SINGLE_REGISTER) {
        // Register and value of the echo; a short echo gives zeros for what it lacks, never
        // bytes past its end.
        std::uint8_t echo[4] = {};
        for (std::size_t i = 0; i < 4 && i + 1 < payloadLength; ++i) {
            echo[i] = rx[2 + i];
        }
        expected.count = 2;
        expected.words[0] = static_cast<std::uint16_t>((echo[0] << 8) | echo[1]);
        expected.words[1] = static_cast<std::uint16_t>((echo[2] << 8) | echo[3]);
    } else if (crcGood && function == FC_READ_INPUT_REGISTERS && rx[1] == function &&
               static_cast<std::size_t>(rx[2]) + 2 == length - 3) {
        FUZZ_CHECK(result == RTU_OK);  // a well-formed function 4 reply is never refused
    }
    FUZZ_CHECK(codec.registers.count == expected.count);
    FUZZ_CHECK(std::memcmp(codec.registers.words, expected.words, sizeof expected.words) == 0);

    // The copy: count and the valid words, the words after them untouched.
    std::array<std::uint16_t, 130> destination;
    destination.fill(0x5A5A);
    std::uint8_t copiedCount = 0xEE;
    codec.CopyRegisters(destination.data(), &copiedCount);
    FUZZ_CHECK(copiedCount == expected.count);
    for (std::size_t i = 0; i < destination.size(); ++i) {
        FUZZ_CHECK(destination[i] == (i < expected.count ? expected.words[i] : 0x5A5A));
    }
    return 0;
}
