/*
 * Tests the master's gate in front of the codec: a request is built only while the line is idle,
 * and a reply is checked only after SetReply has handed it over. PrepareRequest returns 0 when a
 * frame was built and 1 for every refusal tested here, while CheckReply passes on the codec's
 * result codes. Many tests first make a good build, then provoke a refusal and look for what the
 * first build left behind. The line state is a global, so the fixture puts it back to idle around
 * each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/LineState.h"
#include "protocol/ModbusMaster.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class ModbusMasterTest : public ::testing::Test {
  protected:
    void SetUp() override { LineState = LINE_IDLE; }
    void TearDown() override { LineState = LINE_IDLE; }

    // A successful build, so that refusals can be seen to keep what it left.
    void BuildWriteTo(std::uint8_t slave) {
        // The params are address 0x6600, count 0 and value 2. A failed assertion in this helper
        // ends only the helper, and the calling test goes on.
        master.codec->params = {0x6600, 0, 2};
        Bytes frame(8, 0);
        std::uint16_t length = 0;
        ASSERT_EQ(master.PrepareRequest(6, slave, frame.data(), &length), 0);
    }

    CModbusMaster master;
};

TEST_F(ModbusMasterTest, StartsWithACodecAndNoReply) {
    ASSERT_NE(master.codec, nullptr);
    EXPECT_EQ(master.replyData, nullptr);
    EXPECT_EQ(master.replyLength, 0);
    EXPECT_EQ(master.lastSlaveAddress, 0);
    EXPECT_EQ(master.ownerWindow, nullptr);

    std::uint8_t address = 0;
    std::uint8_t functionCode = 0;
    std::uint16_t payloadLength = 0;
    // No reply has been set yet, so the check stops before it reports anything.
    EXPECT_EQ(master.CheckReply(&address, &functionCode, &payloadLength), RTU_E_NO_FRAME);
}

TEST_F(ModbusMasterTest, BuildsWhileIdleAndRemembersTheSlave) {
    master.codec->params = {0x0000, 4, 0};
    Bytes frame(8, 0);
    std::uint16_t length = 0;
    ASSERT_EQ(master.PrepareRequest(4, 1, frame.data(), &length), 0);
    EXPECT_EQ(frame, (Bytes{0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9}));
    EXPECT_EQ(length, 8);
    EXPECT_EQ(master.lastSlaveAddress, 1);
}

// The search goes to address 0, and that must replace the slave of the previous request.
TEST_F(ModbusMasterTest, SearchAtAddressZeroSetsTheLastSlaveToZero) {
    // Leaves 9 behind first. On a fresh master lastSlaveAddress is already 0, and the final check
    // would prove nothing.
    BuildWriteTo(9);
    master.codec->params = {0x6600, 0, 0};
    Bytes frame(8, 0);
    std::uint16_t length = 0;
    ASSERT_EQ(master.PrepareRequest(3, 0, frame.data(), &length), 0);
    EXPECT_EQ(frame, (Bytes{0x00, 0x03, 0x66, 0x00, 0x00, 0x01, 0x9B, 0x53}));
    EXPECT_EQ(master.lastSlaveAddress, 0);
}

// The first two cases use a supported function on a busy line, the third an unsupported function
// on an idle one, so each refusal has a single cause.
TEST_F(ModbusMasterTest, RefusesWhileBusyOrForAnUnknownFunction) {
    struct Case {
        std::string name;
        std::int32_t lineState;
        std::uint8_t functionCode;
    };
    const std::vector<Case> cases = {
        {"request sent", LINE_REQUEST_SENT, 4},
        {"reply complete", LINE_REPLY_COMPLETE, 4},
        {"function 16", LINE_IDLE, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preparing build needs an idle line too; the state under test is set only after it.
        LineState = LINE_IDLE;
        BuildWriteTo(9);
        LineState = c.lineState;
        master.codec->params = {0x0000, 4, 0};
        Bytes frame(8, 0xCC);
        std::uint16_t length = 0;

        EXPECT_EQ(master.PrepareRequest(c.functionCode, 1, frame.data(), &length), 1);

        // The fill pattern and the zero length show that a refusal writes to neither output.
        EXPECT_EQ(frame, Bytes(8, 0xCC));
        EXPECT_EQ(length, 0);
        // Function 6 and slave 9 come from the preparing build. If the refused request had been
        // recorded, slave 1 would stand here.
        EXPECT_EQ(master.codec->lastFunctionCode, 6);
        EXPECT_EQ(master.lastSlaveAddress, 9);
    }
}

TEST_F(ModbusMasterTest, RefusedBuildOfAKnownFunctionKeepsTheLastSlave) {
    BuildWriteTo(9);
    std::uint16_t length = 0;
    // The line is idle and function 4 is known, so the request gets as far as the codec, which
    // refuses the null frame. The slave may be recorded only after the build has succeeded.
    EXPECT_EQ(master.PrepareRequest(4, 1, nullptr, &length), 1);
    EXPECT_EQ(master.lastSlaveAddress, 9);
}

TEST_F(ModbusMasterTest, WithoutACodecNothingIsBuiltOrChecked) {
    master.codec.reset();
    Bytes frame(8, 0xCC);
    std::uint16_t length = 0;
    EXPECT_EQ(master.PrepareRequest(4, 1, frame.data(), &length), 1);
    EXPECT_EQ(frame, Bytes(8, 0xCC));

    // A complete write echo with a correct CRC, so the frame itself gives no cause for refusal.
    // Without a codec the result is the same as with no reply at all.
    const Bytes reply{0x01, 0x06, 0x66, 0x00, 0x00, 0x02, 0x16, 0x83};
    master.SetReply(reply.data(), static_cast<std::uint16_t>(reply.size()));
    std::uint8_t address = 0;
    std::uint8_t functionCode = 0;
    std::uint16_t payloadLength = 0;
    EXPECT_EQ(master.CheckReply(&address, &functionCode, &payloadLength), RTU_E_NO_FRAME);
}

TEST_F(ModbusMasterTest, ChecksTheReplyItWasGiven) {
    // Records function 6 as the last request; without it the echo below would be refused as a
    // reply to something else.
    BuildWriteTo(1);
    // The reply sits at the front of a larger receive buffer; only its own bytes count.
    Bytes buffer(256, 0x00);
    const Bytes echo{0x01, 0x06, 0x66, 0x00, 0x00, 0x02, 0x16, 0x83};
    std::copy(echo.begin(), echo.end(), buffer.begin());
    master.SetReply(buffer.data(), static_cast<std::uint16_t>(echo.size()));

    std::uint8_t address = 0;
    std::uint8_t functionCode = 0;
    std::uint16_t payloadLength = 0;
    ASSERT_EQ(master.CheckReply(&address, &functionCode, &payloadLength), RTU_OK);
    EXPECT_EQ(address, 1);
    EXPECT_EQ(functionCode, 6);
    // The 8 bytes less the slave address and two CRC bytes leave 5. The echo yields two words,
    // register 0x6600 and value 2.
    EXPECT_EQ(payloadLength, 5);
    EXPECT_EQ(master.codec->registers.count, 2);
    EXPECT_EQ(master.codec->registers.words[1], 2);

    // A shorter length over the same bytes is another frame, and its CRC fails.
    master.SetReply(buffer.data(), 7);
    EXPECT_EQ(master.CheckReply(&address, &functionCode, &payloadLength), RTU_E_FRAME);
}

TEST_F(ModbusMasterTest, ResetForgetsTheReplyAndTheLastSlave) {
    BuildWriteTo(9);
    // The contents do not matter, as this reply is never checked.
    const std::uint8_t reply[4] = {};
    master.SetReply(reply, 4);
    master.Reset();
    EXPECT_EQ(master.replyData, nullptr);
    EXPECT_EQ(master.replyLength, 0);
    EXPECT_EQ(master.lastSlaveAddress, 0);
    // Reset clears the reply and the slave but keeps the codec, so the master can build again.
    ASSERT_NE(master.codec, nullptr);
}

}  // namespace
