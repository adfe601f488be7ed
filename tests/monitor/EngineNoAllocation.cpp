// The engine's byte path must not allocate: every operator new in this executable is counted
// while the engine decides on a whole reply, byte by byte, and on its end.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "monitor/EngineState.h"
#include "protocol/LineState.h"
#include "tests/support/CountingAllocator.h"

namespace {

TEST(EngineBytePath, DecidesWithoutAllocating) {
    EngineState engine;
    engine.SearchSent(1);  // any first byte opens the frame
    const EngineSurroundings around{true, LINE_REQUEST_SENT, 0, 0};
    engine.OnStep(STEP_EVENT_ID, LINE_REQUEST_SENT, around);
    const std::uint8_t reply[] = {0x01, 0x04, 0x08, 0x02, 0x00, 0x01, 0x00,
                                  0x00, 0x64, 0x03, 0xE7, 0x8B, 0x5C};
    const std::size_t before = AllocationsSoFar();
    std::size_t actions = 0;
    for (int round = 0; round < 30; ++round) {  // past 256 bytes: the count wraps too
        for (std::uint8_t byte : reply) {
            actions += engine.OnPortByte(byte, 1, around).size();
        }
    }
    actions += engine.OnTimer(TimerTable[TIMER_FRAME_END].timerId, around).size();
    actions += engine.OnStep(STEP_EVENT_ID, LINE_REPLY_COMPLETE, around).size();
    EXPECT_EQ(AllocationsSoFar(), before);
    EXPECT_GT(actions, 0u);
}

}  // namespace
