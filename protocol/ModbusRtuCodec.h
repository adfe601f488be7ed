#pragma once
// The Modbus RTU frame codec: builds the three requests the monitor sends (functions 3, 4 and 6)
// and checks and parses their replies. Plain logic on caller-owned buffers: no platform calls,
// no allocation.

#include <cstdint>

// Function codes of the requests this master builds (Modbus application protocol, 6.3, 6.4, 6.6).
constexpr std::uint8_t FC_READ_HOLDING_REGISTERS = 0x03;
constexpr std::uint8_t FC_READ_INPUT_REGISTERS = 0x04;
constexpr std::uint8_t FC_WRITE_SINGLE_REGISTER = 0x06;

// Result codes of the codec's operations.
constexpr int RTU_OK = 0;
constexpr int RTU_E_PAYLOAD = 3;      // a builder or parser rejected its input
constexpr int RTU_E_FRAME = 5;        // the received frame is not acceptable
constexpr int RTU_E_NO_FRAME = 8;     // nothing to check, or a result pointer is missing
constexpr int RTU_E_UNSUPPORTED = 9;  // the request could not be built

// A received frame, slave address first and CRC included. The bytes belong to the caller.
struct RtuFrameView {
    const std::uint8_t* data = nullptr;
    std::uint16_t length = 0;
};

// Parameters of the next request, in host byte order.
struct RtuRequestParams {
    std::uint16_t address = 0;  // first register to read, or the register to write
    std::uint16_t count = 0;    // registers to read (function 4 only)
    std::uint16_t value = 0;    // value to write (function 6 only)
};

// Register values in host byte order; only the first `count` words are valid.
struct RtuRegisterBlock {
    std::uint16_t words[128] = {};
    std::uint8_t count = 0;
};

// A builder writes the request from the function code on (frame offset 1) and sets the length
// to 5; a parser reads the payload (function code first) into the register block. Both return
// 0 or RTU_E_PAYLOAD.
using RtuBuilder = int (*)(std::uint8_t* pdu, std::uint16_t* length,
                           const RtuRequestParams* params);
using RtuParser = int (*)(const std::uint8_t* payload, std::uint16_t payloadLength,
                          RtuRegisterBlock* registers);

struct RtuBuilderRow {
    std::uint8_t functionCode;
    RtuBuilder build;
};

struct RtuParserRow {
    std::uint8_t functionCode;
    RtuParser parse;
};

// Three rows each, ended by a row whose function code is 0.
extern const RtuBuilderRow RtuBuilderTable[4];
extern const RtuParserRow RtuParserTable[4];

int BuildReadInputRegisters(std::uint8_t* pdu, std::uint16_t* length,
                            const RtuRequestParams* params);
int BuildWriteSingleRegister(std::uint8_t* pdu, std::uint16_t* length,
                             const RtuRequestParams* params);
int BuildReadHoldingRegisters(std::uint8_t* pdu, std::uint16_t* length,
                              const RtuRequestParams* params);

int ParseReadInputRegisters(const std::uint8_t* payload, std::uint16_t payloadLength,
                            RtuRegisterBlock* registers);
int ParseReadHoldingRegisters(const std::uint8_t* payload, std::uint16_t payloadLength,
                              RtuRegisterBlock* registers);
int ParseWriteSingleRegister(const std::uint8_t* payload, std::uint16_t payloadLength,
                             RtuRegisterBlock* registers);

class ModbusRtuCodec {
  public:
    // Writes the 8-byte request for `functionCode` to `slaveAddress` into `frame` (at least 8
    // bytes) and sets `*length` to 8. Returns RTU_OK or RTU_E_UNSUPPORTED.
    int BuildRequest(std::uint8_t functionCode, std::uint8_t slaveAddress, std::uint8_t* frame,
                     std::uint16_t* length);

    // Checks the frame in `frameView` and, when it is acceptable, parses it into `registers`.
    // The slave address, the payload length and the function code are reported as soon as the
    // check gets that far, so a caller also sees them for a frame refused later on.
    int CheckReply(std::uint8_t* address, std::uint8_t* functionCode, std::uint16_t* payloadLength);

    // Copies the register count and the valid words out; later destination words stay as they
    // were. Does nothing when either destination is missing.
    void CopyRegisters(std::uint16_t* words, std::uint8_t* count) const;

    // CRC-16/MODBUS of `length` bytes. The byte that goes first on the line (the CRC's
    // low-order byte) is returned in the high half; a frame ending in its correct CRC gives 0.
    static std::uint16_t ComputeCrc16(const std::uint8_t* data, std::uint16_t length);

    RtuFrameView frameView;
    RtuRequestParams params;
    std::uint8_t lastFunctionCode = 0;  // a reply must carry the code of the last built request
    RtuRegisterBlock registers;
};
