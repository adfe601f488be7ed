// The byte path must not allocate: every operator new in this executable is counted.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "platform/Wnd.h"
#include "protocol/LineState.h"
#include "protocol/ModbusMaster.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/TestProtocolContext.h"

namespace {

// Runs one request and one reply through the master, its codec and the line state, and compares
// the allocation count before and after. The window returns 0 for whatever reaches its procedure.
// Both the master and the context are wired up, and LineState is set to idle, before the first
// count is taken.
class QuietWindow : public CWnd {
  protected:
    LRESULT WindowProc(UINT, WPARAM, LPARAM) override { return 0; }
};

TEST(BytePath, BuildsChecksAndSignalsWithoutAllocating) {
    vellicor::testing::TestProtocolContext app;
    CModbusMaster master;
    QuietWindow window;
    app.master = &master;
    master.ownerWindow = &window;
    LineState = LINE_IDLE;
    // A read reply of four registers; its CRC is filled in below.
    std::uint8_t frame[13] = {0x01, 0x04, 0x08, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04};
    // The 11 bytes are three of header plus the eight data bytes announced by 0x08. The high byte
    // is stored first, the order that gives the zero residue below.
    const std::uint16_t crc = ModbusRtuCodec::ComputeCrc16(frame, 11);
    frame[11] = static_cast<std::uint8_t>(crc >> 8);
    frame[12] = static_cast<std::uint8_t>(crc & 0xFF);
    std::uint8_t request[8];
    std::uint16_t length = 0;
    std::uint8_t address = 0;
    std::uint8_t functionCode = 0;
    std::uint16_t payloadLength = 0;
    std::uint16_t words[128];
    std::uint8_t count = 0;

    // Setup stays before this reading and the expectations after the second one, so what they
    // allocate is not counted.
    const std::size_t before = AllocationsSoFar();
    master.codec->params = {0, 4, 0};
    const int built = master.PrepareRequest(4, 1, request, &length);
    SetLineState(LINE_REQUEST_SENT);
    SetLineState(LINE_REPLY_COMPLETE);
    master.SetReply(frame, 13);
    const int checked = master.CheckReply(&address, &functionCode, &payloadLength);
    master.codec->CopyRegisters(words, &count);
    const std::uint16_t residue = ModbusRtuCodec::ComputeCrc16(frame, 13);
    SetLineState(LINE_IDLE);
    const std::size_t after = AllocationsSoFar();

    EXPECT_EQ(after - before, 0u);
    EXPECT_EQ(built, 0);
    EXPECT_EQ(checked, RTU_OK);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(residue, 0);
}

}  // namespace
