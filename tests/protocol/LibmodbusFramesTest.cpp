// Frames from libmodbus, an independent implementation, put on a pseudo-terminal line: our
// requests must be byte for byte what it sends, and its replies must check and parse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/ModbusRtuCodec.h"
#include "tests/protocol/LibmodbusLine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Works on a body without its CRC as well as on a whole frame. Over a whole frame with a correct
// CRC the result is 0, and that is how the tests below check what libmodbus sent.
std::uint16_t Crc(const Bytes& frame) {
    return ModbusRtuCodec::ComputeCrc16(frame.data(), static_cast<std::uint16_t>(frame.size()));
}

// One request described once and used on both sides: LibmodbusRequest turns it into libmodbus
// calls, and BuildRequest gets the same code, slave and params. The params are listed as address,
// count, value.
struct RequestCase {
    // A literal: GCC 12 takes a std::string member in these nested tables for uninitialised.
    const char* name;
    std::uint8_t functionCode;
    std::uint8_t slave;
    RtuRequestParams params;
};

// Registers libmodbus's slave answers from: input registers 0 to 3 and the address register.
class LibmodbusFrames : public ::testing::Test {
  protected:
    // A failed assertion here skips the test body, but TearDown still runs, so mapping may be null
    // there.
    void SetUp() override {
        ASSERT_TRUE(line.IsOpen());
        // The arguments are start and size pairs for coils, discrete inputs, holding registers and
        // input registers. This gives one holding register, at 0x6600, and four input registers
        // from 0. tab_registers[0] is therefore register 0x6600.
        mapping = modbus_mapping_new_start_address(0, 0, 0, 0, 0x6600, 1, 0, 4);
        ASSERT_NE(mapping, nullptr);
        mapping->tab_registers[0] = 0x0005;
        const std::uint16_t inputs[4] = {0x0102, 0x8000, 0xFFFF, 0x0000};
        std::copy(inputs, inputs + 4, mapping->tab_input_registers);
    }
    void TearDown() override {
        if (mapping != nullptr) {
            modbus_mapping_free(mapping);
        }
    }

    // Function 3 passes a fixed count of 1 because the codec's own function 3 request always asks
    // for one register, whatever params.count holds. Any code other than 3 or 4 is sent as a
    // single register write.
    Bytes LibmodbusRequest(const RequestCase& c) {
        switch (c.functionCode) {
            case 3:
                return line.ReadHoldingRegistersRequest(c.slave, c.params.address, 1);
            case 4:
                return line.ReadInputRegistersRequest(c.slave, c.params.address, c.params.count);
            default:
                return line.WriteRegisterRequest(c.slave, c.params.address, c.params.value);
        }
    }

    LibmodbusLine line;
    modbus_mapping_t* mapping = nullptr;
};

TEST_F(LibmodbusFrames, RequestsMatchLibmodbusByteForByte) {
    const std::vector<RequestCase> cases = {
        {"read values of slave 1", 4, 1, {0x0000, 4, 0}},
        {"read 125 registers from 0x1234 of slave 247", 4, 247, {0x1234, 125, 0}},
        {"search at address 0", 3, 0, {0x6600, 0, 0}},
        {"read the address register of slave 5", 3, 5, {0x6600, 0, 0}},
        {"write address 2 to slave 1", 6, 1, {0x6600, 0, 2}},
        {"write 0xFEDC to 0xABCD of slave 0x11", 6, 0x11, {0xABCD, 0, 0xFEDC}},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes expected = LibmodbusRequest(c);
        // Shows that a complete frame was read back from the line before it is used as the
        // expected value.
        EXPECT_EQ(Crc(expected), 0);

        ModbusRtuCodec codec;
        codec.params = c.params;
        // Requests of functions 3, 4 and 6 all take 8 bytes: slave, function code, two 16-bit
        // fields and a 16-bit CRC.
        Bytes frame(8, 0);
        std::uint16_t length = 0;
        ASSERT_EQ(codec.BuildRequest(c.functionCode, c.slave, frame.data(), &length), RTU_OK);
        EXPECT_EQ(frame, expected);
    }
}

// Replies to our own requests. Slave 1 keeps input registers 0 to 3 only, so a read of
// register 4 gets exception 2 (illegal data address).
TEST_F(LibmodbusFrames, RepliesFromLibmodbusCheckAndParse) {
    // The request to send and what CheckReply must make of the answer. The words matter only for
    // accepted replies that fill the register block.
    struct ReplyCase {
        RequestCase request;
        int result;
        std::uint8_t functionCode;  // as reported
        std::vector<std::uint16_t> words;
    };
    const std::vector<ReplyCase> cases = {
        {{"input registers 0 to 3", 4, 1, {0x0000, 4, 0}}, RTU_OK, 4, {0x0102, 0x8000, 0xFFFF, 0}},
        {{"input register 2 alone", 4, 7, {0x0002, 1, 0}}, RTU_OK, 4, {0xFFFF}},
        {{"address register", 3, 5, {0x6600, 0, 0}}, RTU_OK, 3, {}},
        {{"address write echo", 6, 1, {0x6600, 0, 9}}, RTU_OK, 6, {0x6600, 0x0009}},
        {{"exception reply", 4, 1, {0x0004, 1, 0}}, RTU_E_FRAME, 0x84, {}},
    };
    for (const ReplyCase& c : cases) {
        const RequestCase& r = c.request;
        SCOPED_TRACE(r.name);
        ModbusRtuCodec codec;
        codec.params = r.params;
        Bytes request(8, 0);
        std::uint16_t length = 0;
        // The same codec must build the request and check the reply, since the build records the
        // function code that the reply has to match.
        ASSERT_EQ(codec.BuildRequest(r.functionCode, r.slave, request.data(), &length), RTU_OK);
        const Bytes reply = line.Reply(request, mapping);
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(Crc(reply), 0);

        // A count that none of these replies carries, so an untouched block can be told from a
        // filled one.
        codec.registers.count = 0x77;
        // The view points into reply, which has to stay alive until the check is done.
        codec.frameView = {reply.data(), static_cast<std::uint16_t>(reply.size())};
        std::uint8_t address = 0;
        std::uint8_t functionCode = 0;
        std::uint16_t payloadLength = 0;
        EXPECT_EQ(codec.CheckReply(&address, &functionCode, &payloadLength), c.result);
        EXPECT_EQ(address, r.slave);
        EXPECT_EQ(functionCode, c.functionCode);
        // The payload runs from the function code up to the CRC, so the slave address and two CRC
        // bytes drop out. Four registers make a reply of 13 bytes and a payload of 10; the
        // exception reply has 5 bytes and a payload of 2.
        EXPECT_EQ(payloadLength, reply.size() - 3);
        // Function 3 replies and refused frames leave the block as it was.
        if (c.result == RTU_OK && c.functionCode != 3) {
            ASSERT_EQ(codec.registers.count, c.words.size());
            for (std::size_t i = 0; i < c.words.size(); ++i) {
                EXPECT_EQ(codec.registers.words[i], c.words[i]) << "word " << i;
            }
        } else {
            EXPECT_EQ(codec.registers.count, 0x77);
        }
    }
}

}  // namespace
