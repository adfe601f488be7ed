#include "protocol/ModbusRtuCodec.h"

#include "protocol/Crc16Tables.h"

namespace {

// Slave address, function code, four parameter bytes, CRC.
constexpr std::uint16_t kPduLength = 5;
constexpr std::uint16_t kRequestLength = 8;

// Slave address, function code and the two CRC bytes at the least; 256 bytes at the most
// (Modbus serial line, RTU ADU).
constexpr std::uint16_t kMinReplyLength = 4;
constexpr std::uint16_t kMaxReplyLength = 256;
constexpr std::uint16_t kMaxPayloadLength = kMaxReplyLength - 3;

// Modbus puts 16-bit fields on the line high byte first.
void PutBigEndian(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value & 0xFF);
}

std::uint16_t GetBigEndian(const std::uint8_t* at) {
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

int WritePdu(std::uint8_t* pdu, std::uint16_t* length, std::uint8_t functionCode,
             std::uint16_t first, std::uint16_t second) {
    pdu[0] = functionCode;
    PutBigEndian(pdu + 1, first);
    PutBigEndian(pdu + 3, second);
    *length = kPduLength;
    return RTU_OK;
}

RtuBuilder FindBuilder(std::uint8_t functionCode) {
    for (const RtuBuilderRow* row = RtuBuilderTable; row->functionCode != 0; ++row) {
        if (row->functionCode == functionCode) {
            return row->build;
        }
    }
    return nullptr;
}

RtuParser FindParser(std::uint8_t functionCode) {
    for (const RtuParserRow* row = RtuParserTable; row->functionCode != 0; ++row) {
        if (row->functionCode == functionCode) {
            return row->parse;
        }
    }
    return nullptr;
}

}  // namespace

const RtuBuilderRow RtuBuilderTable[4] = {
    {FC_READ_INPUT_REGISTERS, BuildReadInputRegisters},
    {FC_WRITE_SINGLE_REGISTER, BuildWriteSingleRegister},
    {FC_READ_HOLDING_REGISTERS, BuildReadHoldingRegisters},
    {0, nullptr},
};

const RtuParserRow RtuParserTable[4] = {
    {FC_READ_INPUT_REGISTERS, ParseReadInputRegisters},
    {FC_READ_HOLDING_REGISTERS, ParseReadHoldingRegisters},
    {FC_WRITE_SINGLE_REGISTER, ParseWriteSingleRegister},
    {0, nullptr},
};

int BuildReadInputRegisters(std::uint8_t* pdu, std::uint16_t* length,
                            const RtuRequestParams* params) {
    if (pdu == nullptr || length == nullptr || params == nullptr) {
        return RTU_E_PAYLOAD;
    }
    return WritePdu(pdu, length, FC_READ_INPUT_REGISTERS, params->address, params->count);
}

int BuildWriteSingleRegister(std::uint8_t* pdu, std::uint16_t* length,
                             const RtuRequestParams* params) {
    if (pdu == nullptr || length == nullptr || params == nullptr) {
        return RTU_E_PAYLOAD;
    }
    return WritePdu(pdu, length, FC_WRITE_SINGLE_REGISTER, params->address, params->value);
}

int BuildReadHoldingRegisters(std::uint8_t* pdu, std::uint16_t* length,
                              const RtuRequestParams* params) {
    if (pdu == nullptr || length == nullptr || params == nullptr) {
        return RTU_E_PAYLOAD;
    }
    // The transmitter's only holding register is read on its own.
    return WritePdu(pdu, length, FC_READ_HOLDING_REGISTERS, params->address, 1);
}

int ParseReadInputRegisters(const std::uint8_t* payload, std::uint16_t payloadLength,
                            RtuRegisterBlock* registers) {
    if (payload == nullptr || registers == nullptr || payloadLength == 0 ||
        payloadLength > kMaxPayloadLength) {
        return RTU_E_PAYLOAD;
    }
    // Payload: function code, byte count, data. A length of 1 has no byte count, and the sum
    // below cannot match it, so the byte count is only read when it is there.
    if (payloadLength < 2 || payload[1] + 2 != payloadLength) {
        return RTU_E_PAYLOAD;
    }
    const std::uint8_t byteCount = payload[1];
    const std::uint8_t wordCount = byteCount / 2;  // an odd last data byte carries no word
    const std::uint8_t* data = payload + 2;
    for (std::uint8_t i = 0; i < wordCount; ++i) {
        registers->words[i] = GetBigEndian(data + 2 * static_cast<std::size_t>(i));
    }
    registers->count = wordCount;
    return RTU_OK;
}

int ParseReadHoldingRegisters(const std::uint8_t*, std::uint16_t, RtuRegisterBlock*) {
    // The address search only needs to know that a slave answered, so nothing is kept.
    return RTU_OK;
}

int ParseWriteSingleRegister(const std::uint8_t* payload, std::uint16_t payloadLength,
                             RtuRegisterBlock* registers) {
    if (payload == nullptr || registers == nullptr || payloadLength == 0 ||
        payloadLength > kMaxPayloadLength) {
        return RTU_E_PAYLOAD;
    }
    // The echo is register and value after the function code. A shorter echo is accepted as
    // well, but only its own bytes are taken: bytes past the frame belong to an older one.
    std::uint8_t echo[4] = {0, 0, 0, 0};
    for (std::uint16_t i = 0; i < 4 && i + 1 < payloadLength; ++i) {
        echo[i] = payload[i + 1];
    }
    registers->words[0] = GetBigEndian(echo);
    registers->words[1] = GetBigEndian(echo + 2);
    registers->count = 2;
    return RTU_OK;
}

int ModbusRtuCodec::BuildRequest(std::uint8_t functionCode, std::uint8_t slaveAddress,
                                 std::uint8_t* frame, std::uint16_t* length) {
    const RtuBuilder build = FindBuilder(functionCode);
    if (build == nullptr) {
        return RTU_E_UNSUPPORTED;
    }
    const int built = build(frame != nullptr ? frame + 1 : nullptr, length, &params);
    lastFunctionCode = functionCode;
    if (built != RTU_OK || frame == nullptr || length == nullptr) {
        return RTU_E_UNSUPPORTED;
    }
    frame[0] = slaveAddress;
    const std::uint16_t crc = ComputeCrc16(frame, static_cast<std::uint16_t>(*length + 1));
    // The CRC's low-order byte goes first on the line; ComputeCrc16 returns it in the high half.
    PutBigEndian(frame + *length + 1, crc);
    *length = kRequestLength;
    return RTU_OK;
}

int ModbusRtuCodec::CheckReply(std::uint8_t* address, std::uint8_t* functionCode,
                               std::uint16_t* payloadLength) {
    if (frameView.data == nullptr || address == nullptr || functionCode == nullptr ||
        payloadLength == nullptr) {
        return RTU_E_NO_FRAME;
    }
    const std::uint8_t* frame = frameView.data;
    const std::uint16_t frameLength = frameView.length;
    if (frameLength < kMinReplyLength || frameLength > kMaxReplyLength) {
        return RTU_E_FRAME;
    }
    if (ComputeCrc16(frame, frameLength) != 0) {
        return RTU_E_FRAME;
    }
    const std::uint8_t* payload = frame + 1;
    const auto payloadSize = static_cast<std::uint16_t>(frameLength - 3);
    *address = frame[0];
    *payloadLength = payloadSize;
    *functionCode = payload[0];
    if (payload[0] != lastFunctionCode) {
        // Exception replies (function code | 0x80) end up here too.
        return RTU_E_FRAME;
    }
    const RtuParser parse = FindParser(payload[0]);
    if (parse == nullptr) {
        return RTU_E_FRAME;
    }
    // Parsers fill the block only once the whole payload has been judged, so a refused frame
    // leaves the previous values in place.
    if (parse(payload, payloadSize, &registers) != RTU_OK) {
        return RTU_E_FRAME;
    }
    return RTU_OK;
}

void ModbusRtuCodec::CopyRegisters(std::uint16_t* words, std::uint8_t* count) const {
    if (words == nullptr || count == nullptr) {
        return;
    }
    *count = registers.count;
    for (std::uint8_t i = 0; i < registers.count; ++i) {
        words[i] = registers.words[i];
    }
}

std::uint16_t ModbusRtuCodec::ComputeCrc16(const std::uint8_t* data, std::uint16_t length) {
    std::uint8_t lo = 0xFF;
    std::uint8_t hi = 0xFF;
    if (data != nullptr) {
        for (std::uint16_t n = 0; n < length; ++n) {
            const std::uint8_t i = data[n] ^ lo;
            lo = hi ^ kCrcTableLow[i];
            hi = kCrcTableHigh[i];
        }
    }
    return static_cast<std::uint16_t>((lo << 8) | hi);
}
