/*
 * Drives the RTU codec from both ends: frames built from parameters, and replies checked and
 * parsed into the register block. CheckReply works in stages, first the length and CRC, then the
 * report of address, function and payload length, then the match with the last request and the
 * parser. The reply table states how far each frame gets. Buffers, out-parameters and registers
 * are filled with known patterns beforehand, so the tests can tell what was written from what was
 * left alone. Builders, parsers and CopyRegisters are also called directly for input that a
 * complete frame cannot produce.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/ModbusRtuCodec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Frames are written without their CRC; this appends it, low-order byte first.
Bytes WithCrc(Bytes frame) {
    const std::uint16_t crc =
        ModbusRtuCodec::ComputeCrc16(frame.data(), static_cast<std::uint16_t>(frame.size()));
    // ComputeCrc16 returns the byte that goes first on the line in its upper half, so the upper
    // half is appended first. For 01 04 00 00 00 04 the result is 0xF1C9 and the frame ends in F1
    // C9.
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return frame;
}

// Register contents before a check: a count and words that no reply in these tests carries.
constexpr std::uint8_t kSentinelCount = 0x77;
// Every index has its own value, 0xA000 to 0xA07F, so a word stored in the wrong place shows as
// well as one overwritten.
std::uint16_t SentinelWord(int i) {
    return static_cast<std::uint16_t>(0xA000 + i);
}

void FillSentinel(RtuRegisterBlock& block) {
    for (int i = 0; i < 128; ++i) {
        block.words[i] = SentinelWord(i);
    }
    // The count is set apart from the words: 0x77 is 119, although all 128 words are filled.
    block.count = kSentinelCount;
}

// Out-parameters start at values CheckReply never reports, to tell "untouched" from "filled".
constexpr std::uint8_t kUnsetByte = 0xEE;
// Far above 253, the longest payload CheckReply can report.
constexpr std::uint16_t kUnsetLength = 0xEEEE;

TEST(ModbusRtuCodec, StartsEmpty) {
    const ModbusRtuCodec codec;
    EXPECT_EQ(codec.frameView.data, nullptr);
    EXPECT_EQ(codec.frameView.length, 0);
    // The OR is 0 only if all three fields are 0.
    EXPECT_EQ(codec.params.address | codec.params.count | codec.params.value, 0);
    EXPECT_EQ(codec.lastFunctionCode, 0);
    EXPECT_EQ(codec.registers.count, 0);
    for (std::uint16_t word : codec.registers.words) {
        ASSERT_EQ(word, 0);
    }
}

// Params are address, count and value. Fields a function does not use hold odd values such as
// 0xBEEF or a count of 9, which must not turn up in the frame.
struct BuildCase {
    std::string name;
    std::uint8_t functionCode;
    std::uint8_t slave;
    RtuRequestParams params;
    Bytes frame;
};

TEST(BuildRequest, WritesTheWholeFrameAndNothingBeyond) {
    const std::vector<BuildCase> cases = {
        {"read 4 input registers of slave 1",
         4,
         1,
         {0x0000, 4, 0xBEEF},
         {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9}},
        // Function 3 always asks for one register, whatever the count says.
        {"read the address register at address 0",
         3,
         0,
         {0x6600, 9, 0xBEEF},
         {0x00, 0x03, 0x66, 0x00, 0x00, 0x01, 0x9B, 0x53}},
        {"write 2 into the address register",
         6,
         1,
         {0x6600, 9, 0x0002},
         {0x01, 0x06, 0x66, 0x00, 0x00, 0x02, 0x16, 0x83}},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModbusRtuCodec codec;
        codec.params = c.params;
        // Eight bytes for the frame and four behind it that must keep their fill.
        Bytes buffer(12, 0xCC);
        std::uint16_t length = 0;
        ASSERT_EQ(codec.BuildRequest(c.functionCode, c.slave, buffer.data(), &length), RTU_OK);
        EXPECT_EQ(length, 8);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 8), c.frame);
        EXPECT_EQ(Bytes(buffer.begin() + 8, buffer.end()), Bytes(4, 0xCC));
        EXPECT_EQ(codec.lastFunctionCode, c.functionCode);
    }
}

struct RefusedBuildCase {
    std::string name;
    std::uint8_t functionCode;
    bool withFrame;
    bool withLength;
    std::uint8_t lastFunctionCodeAfter;
};

// A refused build writes nothing. An unknown code leaves lastFunctionCode alone; a known code
// records it even when the buffers are missing.
TEST(BuildRequest, RefusalsWriteNothing) {
    const std::vector<RefusedBuildCase> cases = {
        {"function 16", 16, true, true, 6},
        {"function 0, the code of the tables' end row", 0, true, true, 6},
        {"exception code 0x84", 0x84, true, true, 6},
        {"missing frame", 4, false, true, 4},
        {"missing length", 3, true, false, 3},
    };
    for (const RefusedBuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModbusRtuCodec codec;
        // No case below asks for function 6, so a recorded code can be told from one left alone.
        codec.lastFunctionCode = 6;
        Bytes buffer(8, 0xCC);
        std::uint16_t length = 0x1234;
        EXPECT_EQ(codec.BuildRequest(c.functionCode, 1, c.withFrame ? buffer.data() : nullptr,
                                     c.withLength ? &length : nullptr),
                  RTU_E_UNSUPPORTED);
        EXPECT_EQ(buffer, Bytes(8, 0xCC));
        // The length keeps its old value too; a caller cannot take 0 as the sign of a refusal.
        EXPECT_EQ(length, 0x1234);
        EXPECT_EQ(codec.lastFunctionCode, c.lastFunctionCodeAfter);
    }
}

TEST(Builders, RefuseMissingBuffersOrParameters) {
    RtuRequestParams params{1, 2, 3};
    // Five bytes are what an 8-byte request holds besides the slave address and the two CRC bytes.
    std::uint8_t pdu[5] = {0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
    std::uint16_t length = 0;
    // The table has no stored size; a row with function code 0 ends it. Code 0 can therefore never
    // be a real entry, and a new row must go before the end row.
    for (const RtuBuilderRow* row = RtuBuilderTable; row->functionCode != 0; ++row) {
        SCOPED_TRACE(static_cast<int>(row->functionCode));
        EXPECT_EQ(row->build(nullptr, &length, &params), RTU_E_PAYLOAD);
        EXPECT_EQ(row->build(pdu, nullptr, &params), RTU_E_PAYLOAD);
        EXPECT_EQ(row->build(pdu, &length, nullptr), RTU_E_PAYLOAD);
        EXPECT_EQ(pdu[0], 0xCC);
        EXPECT_EQ(length, 0);
    }
}

// What CheckReply hands back through its three out-parameters. The payload length counts the
// function code but not the address or the CRC.
struct Reported {
    std::uint8_t address;
    std::uint8_t functionCode;
    std::uint16_t payloadLength;
};

// An empty words list differs from none: empty means the reply was parsed and set the count to 0,
// none means the block still holds its sentinels.
struct ReplyCase {
    std::string name;
    std::uint8_t lastFunctionCode;
    Bytes frame;  // complete, CRC included
    int result;
    std::optional<Reported> reported;  // none: the check stopped before reporting anything
    std::optional<std::vector<std::uint16_t>> words;  // none: registers untouched
};

// A function 4 reply with `dataBytes` data bytes 0, 1, 2, ...; 251 make the longest frame
// there is, 256 bytes.
Bytes LongReadReply(std::uint8_t byteCount, std::size_t dataBytes) {
    // The byte count is given apart from the real number of data bytes, so the two could be made
    // to disagree. The frame is 5 bytes longer than its data: 251 gives 256 bytes, 252 gives 257.
    Bytes frame{0x01, 0x04, byteCount};
    for (std::size_t i = 0; i < dataBytes; ++i) {
        frame.push_back(static_cast<std::uint8_t>(i));
    }
    return WithCrc(frame);
}

// The words LongReadReply(251, 251) must parse to. Each takes two data bytes, high byte first:
// word 1 is 0x0203 and word 124 is 0xF8F9. The 251st byte has no partner and is dropped, which
// leaves 125 words.
std::vector<std::uint16_t> LongestReadWords() {
    std::vector<std::uint16_t> words;
    for (int i = 0; i < 125; ++i) {
        words.push_back(static_cast<std::uint16_t>((2 * i) << 8 | (2 * i + 1)));
    }
    return words;
}

// Changes one bit of the last CRC byte. The frame is taken by value, so the shared kReadReply
// stays intact.
Bytes WithBadCrc(Bytes frame) {
    frame.back() ^= 0x01;
    return frame;
}

// Thirteen bytes with the CRC, which makes a payload of 10: function code, byte count and 8 data
// bytes.
const Bytes kReadReply =
    WithCrc({0x01, 0x04, 0x08, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0xFF, 0xFE});
const Bytes kWriteEcho{0x01, 0x06, 0x66, 0x00, 0x00, 0x02, 0x16, 0x83};

// The cases follow the stages of the check. A wrong length or CRC reports nothing; a wrong
// function, an exception, a missing parser or a wrong byte count is refused after the report, with
// the registers untouched. The frames of 3 and 257 bytes carry a correct CRC so that only their
// length can refuse them. For function 0x10 the last request has the same code, so the refusal
// comes from the missing parser and not from a mismatch.
std::vector<ReplyCase> ReplyCases() {
    // A byte count must equal the data bytes present: 4 with six bytes and 8 with two are both
    // refused. An odd count that fits is accepted and halved downwards, so 3 gives one word,
    // 0x1234. The shortest frame is 4 bytes, address, function and CRC, with a payload of 1;
    // function 3 accepts it because it stores nothing from the reply.
    return {
        {"read reply of four registers", 4, kReadReply, RTU_OK, Reported{1, 4, 10},
         std::vector<std::uint16_t>{0x0001, 0x0002, 0x0003, 0xFFFE}},
        {"odd byte count drops the last data byte", 4,
         WithCrc({0x01, 0x04, 0x03, 0x12, 0x34, 0x56}), RTU_OK, Reported{1, 4, 5},
         std::vector<std::uint16_t>{0x1234}},
        {"byte count 0", 4, WithCrc({0x01, 0x04, 0x00}), RTU_OK, Reported{1, 4, 2},
         std::vector<std::uint16_t>{}},
        {"byte count below the data", 4,
         WithCrc({0x01, 0x04, 0x04, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03}), RTU_E_FRAME,
         Reported{1, 4, 8}, std::nullopt},
        {"byte count above the data", 4, WithCrc({0x07, 0x04, 0x08, 0x00, 0x01}), RTU_E_FRAME,
         Reported{7, 4, 4}, std::nullopt},
        {"read reply of 256 bytes", 4, LongReadReply(251, 251), RTU_OK, Reported{1, 4, 253},
         LongestReadWords()},
        {"257 bytes, CRC correct", 4, LongReadReply(252, 252), RTU_E_FRAME, std::nullopt,
         std::nullopt},
        {"3 bytes, CRC correct", 1, WithCrc({0x01}), RTU_E_FRAME, std::nullopt, std::nullopt},
        {"bad CRC", 4, WithBadCrc(kReadReply), RTU_E_FRAME, std::nullopt, std::nullopt},
        {"write echo while a read is awaited", 4, kWriteEcho, RTU_E_FRAME, Reported{1, 6, 5},
         std::nullopt},
        {"exception reply to a read", 4, WithCrc({0x01, 0x84, 0x02}), RTU_E_FRAME,
         Reported{1, 0x84, 2}, std::nullopt},
        {"function without a parser", 0x10, WithCrc({0x01, 0x10, 0x66, 0x00, 0x00, 0x01}),
         RTU_E_FRAME, Reported{1, 0x10, 5}, std::nullopt},
        {"write echo", 6, kWriteEcho, RTU_OK, Reported{1, 6, 5},
         std::vector<std::uint16_t>{0x6600, 0x0002}},
        {"address read reply stores nothing", 3, WithCrc({0x05, 0x03, 0x02, 0x00, 0x05}), RTU_OK,
         Reported{5, 3, 4}, std::nullopt},
        {"shortest frame", 3, WithCrc({0x09, 0x03}), RTU_OK, Reported{9, 3, 1}, std::nullopt},
    };
}

TEST(CheckReply, ReportsAndParsesAsFarAsTheFrameGoes) {
    for (const ReplyCase& c : ReplyCases()) {
        SCOPED_TRACE(c.name);
        ModbusRtuCodec codec;
        // Set by hand in place of a BuildRequest call, as CheckReply compares the reply with this
        // code.
        codec.lastFunctionCode = c.lastFunctionCode;
        FillSentinel(codec.registers);
        // Each frame is a vector of its exact size: a read past it shows under the sanitizer.
        codec.frameView = {c.frame.data(), static_cast<std::uint16_t>(c.frame.size())};
        std::uint8_t address = kUnsetByte;
        std::uint8_t functionCode = kUnsetByte;
        std::uint16_t payloadLength = kUnsetLength;

        EXPECT_EQ(codec.CheckReply(&address, &functionCode, &payloadLength), c.result);

        // If the check stopped before the report, all three out-parameters must still hold their
        // starting values.
        const Reported expected =
            c.reported.value_or(Reported{kUnsetByte, kUnsetByte, kUnsetLength});
        EXPECT_EQ(address, expected.address);
        EXPECT_EQ(functionCode, expected.functionCode);
        EXPECT_EQ(payloadLength, expected.payloadLength);

        const std::size_t parsed = c.words ? c.words->size() : 0;
        // The count changes only when the reply was parsed into registers; otherwise the sentinel
        // count must still be there.
        EXPECT_EQ(codec.registers.count, c.words ? static_cast<int>(parsed) : kSentinelCount);
        for (std::size_t i = 0; i < parsed; ++i) {
            EXPECT_EQ(codec.registers.words[i], (*c.words)[i]) << "word " << i;
        }
        // Words past the parsed ones stay as they were even after a success, so only the count
        // tells how many are valid.
        for (std::size_t i = parsed; i < 128; ++i) {
            ASSERT_EQ(codec.registers.words[i], SentinelWord(static_cast<int>(i))) << "word " << i;
        }
    }
}

// The engine's receive buffer holds older bytes past the current frame. A short echo is
// accepted, but its missing bytes count as 0 and nothing is taken from past the frame.
TEST(CheckReply, ShortWriteEchoTakesNothingFromPastTheFrame) {
    Bytes buffer(256, 0x5A);
    // Five bytes with the CRC, which leaves a payload of two: 0x06 and 0x66. The register's low
    // byte and the whole value are missing.
    const Bytes frame = WithCrc({0x01, 0x06, 0x66});
    std::copy(frame.begin(), frame.end(), buffer.begin());
    ModbusRtuCodec codec;
    codec.lastFunctionCode = 6;
    codec.frameView = {buffer.data(), static_cast<std::uint16_t>(frame.size())};
    std::uint8_t address = 0;
    std::uint8_t functionCode = 0;
    std::uint16_t payloadLength = 0;
    ASSERT_EQ(codec.CheckReply(&address, &functionCode, &payloadLength), RTU_OK);
    EXPECT_EQ(payloadLength, 2);
    EXPECT_EQ(codec.registers.count, 2);
    // The high byte 0x66 comes from the frame and the low byte counts as 0. A read beyond the
    // payload would have brought in a CRC byte or the 0x5A fill.
    EXPECT_EQ(codec.registers.words[0], 0x6600);
    EXPECT_EQ(codec.registers.words[1], 0x0000);
}

TEST(CheckReply, NoFrameOrMissingResultPointer) {
    ModbusRtuCodec codec;
    codec.lastFunctionCode = 4;
    FillSentinel(codec.registers);
    std::uint8_t address = kUnsetByte;
    std::uint8_t functionCode = kUnsetByte;
    std::uint16_t payloadLength = kUnsetLength;

    // The length is that of a real frame, so the null pointer alone must cause the refusal.
    codec.frameView = {nullptr, static_cast<std::uint16_t>(kReadReply.size())};
    EXPECT_EQ(codec.CheckReply(&address, &functionCode, &payloadLength), RTU_E_NO_FRAME);

    codec.frameView = {kReadReply.data(), static_cast<std::uint16_t>(kReadReply.size())};
    // The frame is good and one pointer is missing each time. The two pointers that are present
    // must not be written either, as the checks below show.
    EXPECT_EQ(codec.CheckReply(nullptr, &functionCode, &payloadLength), RTU_E_NO_FRAME);
    EXPECT_EQ(codec.CheckReply(&address, nullptr, &payloadLength), RTU_E_NO_FRAME);
    EXPECT_EQ(codec.CheckReply(&address, &functionCode, nullptr), RTU_E_NO_FRAME);

    EXPECT_EQ(address, kUnsetByte);
    EXPECT_EQ(functionCode, kUnsetByte);
    EXPECT_EQ(payloadLength, kUnsetLength);
    EXPECT_EQ(codec.registers.count, kSentinelCount);
    EXPECT_EQ(codec.registers.words[0], SentinelWord(0));
}

// The parser is called through its function pointer, past CheckReply, which would stop such
// lengths earlier.
struct ParserCase {
    std::string name;
    RtuParser parse;
    bool withPayload;
    std::uint16_t payloadLength;
};

// Refusals no complete frame can reach: CheckReply's length rule keeps payloads at 1 to 253.
TEST(Parsers, RefuseMissingInputAndImpossibleLengths) {
    // The limits follow from the frame length of 4 to 256 bytes less three for address and CRC. So
    // 0 and 254 lie just outside the range on either side.
    const std::vector<ParserCase> cases = {
        {"read, no payload", ParseReadInputRegisters, false, 10},
        {"read, payload length 0", ParseReadInputRegisters, true, 0},
        {"read, payload length 254", ParseReadInputRegisters, true, 254},
        {"write, no payload", ParseWriteSingleRegister, false, 5},
        {"write, payload length 0", ParseWriteSingleRegister, true, 0},
        {"write, payload length 254", ParseWriteSingleRegister, true, 254},
    };
    // Byte count 252 fits a payload of 254, so only the length rule refuses it.
    Bytes payload(254, 0x00);
    // Payload byte 0 is the function code and byte 1 the byte count, so the data would start at
    // byte 2: 2 + 252 = 254.
    payload[0] = 0x04;
    payload[1] = 252;
    for (const ParserCase& c : cases) {
        SCOPED_TRACE(c.name);
        RtuRegisterBlock block;
        FillSentinel(block);
        EXPECT_EQ(c.parse(c.withPayload ? payload.data() : nullptr, c.payloadLength, &block),
                  RTU_E_PAYLOAD);
        // A missing register block must be refused as an error and not written through.
        EXPECT_EQ(c.parse(payload.data(), 5, nullptr), RTU_E_PAYLOAD);
        EXPECT_EQ(block.count, kSentinelCount);
        EXPECT_EQ(block.words[0], SentinelWord(0));
    }
}

TEST(CopyRegisters, CopiesTheValidWordsAndLeavesTheRest) {
    ModbusRtuCodec codec;
    FillSentinel(codec.registers);
    // Only the first three words are valid now, although all 128 hold sentinels.
    codec.registers.count = 3;
    std::uint16_t words[128];
    for (std::uint16_t& w : words) {
        w = 0x5555;
    }
    std::uint8_t count = 0;

    codec.CopyRegisters(words, &count);

    EXPECT_EQ(count, 3);
    EXPECT_EQ(words[0], SentinelWord(0));
    EXPECT_EQ(words[2], SentinelWord(2));
    // The first word past the count keeps its old value: the copy stops at the count and does not
    // clear the rest.
    EXPECT_EQ(words[3], 0x5555);
    EXPECT_EQ(words[127], 0x5555);
}

TEST(CopyRegisters, MissingDestinationDoesNothing) {
    ModbusRtuCodec codec;
    codec.registers.count = 3;
    std::uint16_t words[128] = {};
    std::uint8_t count = 0;
    codec.CopyRegisters(words, nullptr);
    EXPECT_EQ(words[0], 0);
    codec.CopyRegisters(nullptr, &count);
    // The codec holds a count of 3, but it is not reported when there is nowhere to put the words.
    EXPECT_EQ(count, 0);
}

}  // namespace
