// The engine's decisions without a window: an engine brought to a phase by events, one more
// event, and the actions and phase that follow.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "monitor/AddressChange.h"
#include "monitor/EngineState.h"
#include "protocol/LineState.h"

namespace {

using Kind = EngineActionKind;
using Actions = std::vector<EngineAction>;

// Port 3 and slave 7 are both nonzero and differ from each other, so a mixed-up port and address
// shows, and a byte reported with port 0 can stand for one without a port number.
constexpr std::int32_t kPort = 3;
constexpr std::uint8_t kSlave = 7;
// Timer events carry the id from TimerTable, while the expected Stop and Start actions carry the
// table's row. The two are different numbers for the same timer and must not be swapped in a case.
constexpr unsigned kCycle = TimerTable[TIMER_CYCLE].timerId;
constexpr unsigned kFrameEnd = TimerTable[TIMER_FRAME_END].timerId;
constexpr unsigned kTimeout = TimerTable[TIMER_REPLY_TIMEOUT].timerId;
constexpr unsigned kSpare = TimerTable[TIMER_SPARE].timerId;

// These small builders name only the members a case needs and leave the rest at their defaults. An
// action with a duration, StartTimerFor, is therefore spelled out in its case.
EngineAction Stop(std::int32_t row) {
    return {Kind::StopTimer, row};
}
EngineAction Start(std::int32_t row) {
    return {Kind::StartTimer, row};
}
EngineAction Line(std::int32_t state) {
    return {Kind::SetLineState, state};
}
EngineAction Dialog(std::int32_t outcome) {
    return {Kind::HandToDialog, outcome};
}
EngineAction Do(Kind kind) {
    return {kind};
}

// Copied into a vector so that gtest compares, and on a mismatch prints, the whole sequence; the
// order of the actions counts as well as their presence.
Actions List(const EngineActions& actions) {
    return {actions.begin(), actions.end()};
}

// Time is passed in rather than read from a clock, so a case can put an event at exactly 4000 or
// 15000 ms after the request.
EngineSurroundings At(std::int64_t nowMs, std::int32_t lineState = LINE_REQUEST_SENT) {
    return EngineSurroundings{true, lineState, nowMs, kSlave};
}

// A read request to slave 7 on COM3 went out at time 0 (the table holds the slave in slot 0).
EngineState Awaiting(bool changeMode = false) {
    // Filled on the first call only and alive until the program ends, so the table outlives every
    // engine made from it.
    static StationTableArray tables = [] {
        StationTableArray t;
        KVRSysConnectionInfo& table = t.emplace_back();
        table.portNumber = kPort;
        table.portOpen = 1;
        table.stations[0].address = kSlave;
        table.stations[0].pollEnabled = 1;
        return t;
    }();
    EngineState engine;
    // Selecting picks the slot of slave 7 and advancing moves the cursor past it, the same order
    // the cycle-end test below uses.
    engine.SelectNextPolledSlot(tables);
    engine.AdvancePollSlot();
    if (changeMode) {
        engine.EnterChangeMode();
    }
    // This step at time 0 is where the 15 s reply time-out starts, so the later times in the timer
    // cases count from it.
    engine.OnStep(STEP_EVENT_ID, LINE_REQUEST_SENT, At(0));
    engine.ReadRequestSent();
    return engine;
}

// Outside change mode the first byte must be kSlave, or it is dropped and the engine stays in
// AwaitingReply. In change mode any first byte will do.
EngineState Receiving(const std::vector<std::uint8_t>& bytes, bool changeMode = false) {
    EngineState engine = Awaiting(changeMode);
    for (std::uint8_t byte : bytes) {
        engine.OnPortByte(byte, kPort, At(0));
    }
    return engine;
}

// The frame is closed by the end-of-frame timer, as on the line. In change mode the bytes must not
// look like a read reply or read exception of slave 7, since the engine would then go on waiting
// instead of closing the frame.
EngineState Closed(const std::vector<std::uint8_t>& bytes, bool changeMode = false) {
    EngineState engine = Receiving(bytes, changeMode);
    engine.OnTimer(kFrameEnd, At(1000));
    return engine;
}

// The start is a function, not a ready engine, so each case gets a fresh one and nothing carries
// over between cases.
struct Case {
    const char* name;
    std::function<EngineState()> from;
    std::function<EngineActions(EngineState&)> event;
    Actions actions;
    EnginePhase phase;
};

void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineState engine = c.from();
        // The actions are only returned here, not carried out, so the phase checked below is the
        // one the engine takes by itself, before any step that a SetLineState action would bring
        // about.
        const Actions actions = List(c.event(engine));
        EXPECT_EQ(actions, c.actions);
        EXPECT_EQ(engine.Phase(), c.phase);
    }
}

// The lambda runs after this function has returned, so it captures the byte and port by copy.
std::function<EngineActions(EngineState&)> Byte(std::uint8_t byte, std::int32_t port = kPort) {
    return [=](EngineState& e) { return e.OnPortByte(byte, port, At(0)); };
}
std::function<EngineActions(EngineState&)> Timer(unsigned id, std::int64_t nowMs = 1000) {
    return [=](EngineState& e) { return e.OnTimer(id, At(nowMs)); };
}
std::function<EngineActions(EngineState&)> Step(std::uintptr_t id, std::intptr_t code) {
    // The code is given as the line state too, so the event and its surroundings agree.
    return [=](EngineState& e) { return e.OnStep(id, code, At(0, static_cast<int>(code))); };
}

// Address, function 04, byte count 8, eight data bytes and two bytes in the place of the CRC: 3 +
// 8 + 2 = 13 bytes, the length of a reply with four registers.
const std::vector<std::uint8_t> kReadReply{kSlave, 0x04, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x22};

// Each byte stops the silence timer first, even one that is dropped. A stored byte starts it
// again, and only the byte that opens a frame also stops the reply time-out.
TEST(EngineDecision, Bytes) {
    RunCases({
        {"the requested slave opens the frame",
         [] { return Awaiting(); },
         Byte(kSlave),
         {Stop(TIMER_FRAME_END), Stop(TIMER_REPLY_TIMEOUT), Start(TIMER_FRAME_END)},
         EnginePhase::Receiving},
        {"another first byte is dropped; the time-out runs on",
         [] { return Awaiting(); },
         Byte(9),
         {Stop(TIMER_FRAME_END)},
         EnginePhase::AwaitingReply},
        {"another port's byte empties the buffer",
         [] {
             // Two bytes are already stored, so the fall from Receiving back to AwaitingReply
             // shows that the byte from port 4 discarded them.
             return Receiving({kSlave, 4});
         },
         Byte(4, kPort + 1),
         {Stop(TIMER_FRAME_END)},
         EnginePhase::AwaitingReply},
        {"a byte without a port number",
         [] { return Awaiting(); },
         Byte(kSlave, 0),
         {Stop(TIMER_FRAME_END)},
         EnginePhase::AwaitingReply},
        {"a closed frame takes no byte",
         [] { return Closed(kReadReply); },
         Byte(kSlave),
         {Stop(TIMER_FRAME_END)},
         EnginePhase::FrameClosed},
        {"further bytes restart the silence",
         [] { return Receiving({kSlave}); },
         Byte(0x04),
         {Stop(TIMER_FRAME_END), Start(TIMER_FRAME_END)},
         EnginePhase::Receiving},
        {"change mode takes any port and address",
         [] { return Awaiting(true); },
         Byte(9, 12),
         {Stop(TIMER_FRAME_END), Stop(TIMER_REPLY_TIMEOUT), Start(TIMER_FRAME_END)},
         EnginePhase::Receiving},
        {"a byte dropped after an overlong reply keeps the silence running",
         [] { return Receiving(std::vector<std::uint8_t>(256, kSlave)); },
         Byte(9),
         {Stop(TIMER_FRAME_END), Start(TIMER_FRAME_END)},
         EnginePhase::Overflowed},
    });
}

// A one-shot use of a repeating timer has to stop it, so each of the four table timers is stopped
// by its own event before anything else. The clock keeps running, and a foreign id yields no
// action.
TEST(EngineDecision, Timers) {
    // Function 04 from the requested slave cannot answer a write, so in change mode it counts as a
    // late reply to an earlier read. At 4000 ms the wait is resumed for 15000 - 4000 = 11000 ms,
    // not for a full 15 s.
    const std::vector<std::uint8_t> staleRead{kSlave, 0x04, 0x08};
    RunCases({
        {"the cycle timer starts a cycle",
         [] { return Closed(kReadReply); },
         Timer(kCycle),
         {Stop(TIMER_CYCLE), Line(LINE_IDLE)},
         EnginePhase::AwaitingReply},
        {"the cycle timer in change mode only stops",
         [] { return Awaiting(true); },
         Timer(kCycle),
         {Stop(TIMER_CYCLE)},
         EnginePhase::AwaitingReply},
        {"the silence closes the frame",
         [] { return Receiving(kReadReply); },
         Timer(kFrameEnd),
         {Stop(TIMER_FRAME_END), Stop(TIMER_REPLY_TIMEOUT), Line(LINE_REPLY_COMPLETE)},
         EnginePhase::FrameClosed},
        {"change mode: the write's answer closes the frame",
         [] {
             return Receiving({kSlave, 0x06, 0x66}, true);
         },
         Timer(kFrameEnd),
         {Stop(TIMER_FRAME_END), Stop(TIMER_REPLY_TIMEOUT), Line(LINE_REPLY_COMPLETE)},
         EnginePhase::FrameClosed},
        {"change mode: another slave's frame is judged too",
         [] {
             // The same function 04 as the stale reply, but from address 9: a frame is passed over
             // as stale only when it comes from the requested slave.
             return Receiving({9, 0x04, 0x08}, true);
         },
         Timer(kFrameEnd),
         {Stop(TIMER_FRAME_END), Stop(TIMER_REPLY_TIMEOUT), Line(LINE_REPLY_COMPLETE)},
         EnginePhase::FrameClosed},
        {"change mode: a stale read reply waits on for what is left of 15 s",
         [&] { return Receiving(staleRead, true); },
         Timer(kFrameEnd, 4000),
         {Stop(TIMER_FRAME_END), Stop(TIMER_REPLY_TIMEOUT),
          EngineAction{Kind::StartTimerFor, TIMER_REPLY_TIMEOUT, 11000}},
         EnginePhase::AwaitingReply},
        {"change mode: a stale exception past the 15 s is the time-out",
         [] {
             // 0x84 is function 04 with the exception bit 0x80 set. At 15000 ms nothing is left of
             // the wait, so the time-out is reported at once rather than a timer started for 0 ms.
             return Receiving({kSlave, 0x84, 0x02}, true);
         },
         Timer(kFrameEnd, 15000),
         {Stop(TIMER_FRAME_END), Stop(TIMER_REPLY_TIMEOUT), Dialog(OUTCOME_TIMEOUT),
          Line(LINE_IDLE)},
         EnginePhase::AwaitingReply},
        {"the time-out reports no response",
         [] { return Awaiting(); },
         Timer(kTimeout),
         {Stop(TIMER_REPLY_TIMEOUT), Do(Kind::ReportNoResponse), Line(LINE_IDLE)},
         EnginePhase::AwaitingReply},
        {"change mode: the time-out goes to the dialog",
         [] { return Awaiting(true); },
         Timer(kTimeout),
         {Stop(TIMER_REPLY_TIMEOUT), Dialog(OUTCOME_TIMEOUT), Line(LINE_IDLE)},
         EnginePhase::AwaitingReply},
        {"the spare timer only stops",
         [] { return Awaiting(); },
         Timer(kSpare),
         {Stop(TIMER_SPARE)},
         EnginePhase::AwaitingReply},
        {"the clock",
         [] { return Awaiting(); },
         Timer(CLOCK_TIMER_ID),
         {Do(Kind::UpdateClock)},
         EnginePhase::AwaitingReply},
        {"a timer not the engine's",
         [] { return Awaiting(); },
         Timer(1228),
         {},
         EnginePhase::AwaitingReply},
    });
}

// In a normal read the buffer is cleared after the reply has been handed on and evaluated, and the
// idle state comes last. In change mode neither follows: the dialog gets the outcome and decides
// what comes next.
TEST(EngineDecision, Steps) {
    RunCases({
        {"another event id",
         [] { return Awaiting(); },
         Step(1228, LINE_IDLE),
         {},
         EnginePhase::AwaitingReply},
        {"an unknown code",
         [] { return Awaiting(); },
         Step(STEP_EVENT_ID, 2),
         {},
         EnginePhase::AwaitingReply},
        {"idle: the read sequencer goes on",
         [] { return Awaiting(); },
         Step(STEP_EVENT_ID, LINE_IDLE),
         {Do(Kind::SendNextReadRequest)},
         EnginePhase::Idle},
        {"idle in change mode goes to the dialog",
         [] { return Awaiting(true); },
         Step(STEP_EVENT_ID, LINE_IDLE),
         {Dialog(OUTCOME_LINE_IDLE)},
         EnginePhase::Idle},
        {"a request sent starts the time-out",
         [] { return EngineState{}; },
         Step(STEP_EVENT_ID, LINE_REQUEST_SENT),
         {Start(TIMER_REPLY_TIMEOUT)},
         EnginePhase::AwaitingReply},
        {"a read reply is evaluated",
         [] { return Closed(kReadReply); },
         Step(STEP_EVENT_ID, LINE_REPLY_COMPLETE),
         {Do(Kind::HandReplyToMaster), Do(Kind::EvaluateReadReply), Do(Kind::ClearReceiveBuffer),
          Line(LINE_IDLE)},
         EnginePhase::FrameClosed},
        {"an exception reply ends the read unevaluated",
         [] {
             // The exception bit alone changes the middle action: the master still gets the reply,
             // but the read ends as a bad reply instead of being evaluated.
             return Closed({kSlave, 0x84, 0x02});
         },
         Step(STEP_EVENT_ID, LINE_REPLY_COMPLETE),
         {Do(Kind::HandReplyToMaster), Do(Kind::EndReadAsBadReply), Do(Kind::ClearReceiveBuffer),
          Line(LINE_IDLE)},
         EnginePhase::FrameClosed},
        {"change mode: the frame goes to the dialog, all timers stopped",
         [] {
             return Closed({kSlave, 0x06}, true);
         },
         Step(STEP_EVENT_ID, LINE_REPLY_COMPLETE),
         {Stop(TIMER_FRAME_END), Stop(TIMER_REPLY_TIMEOUT), Stop(TIMER_SPARE), Stop(TIMER_CYCLE),
          Do(Kind::HandReplyToMaster), Dialog(OUTCOME_REPLY_COMPLETE)},
         EnginePhase::FrameClosed},
    });
}

TEST(EngineDecision, NoApplicationObjectSkipsTheEvaluation) {
    EngineState engine = Closed(kReadReply);
    EngineSurroundings around = At(0, LINE_REPLY_COMPLETE);
    around.haveApp = false;
    EXPECT_TRUE(engine.OnStep(STEP_EVENT_ID, LINE_REPLY_COMPLETE, around).empty());
    // The frame is already closed, so the byte is not stored; the silence timer is still stopped
    // without an application object.
    EXPECT_EQ(List(engine.OnPortByte(kSlave, kPort, around)), Actions{Stop(TIMER_FRAME_END)});
}

// 300 bytes from the requested slave: the count wraps after 256, no store leaves the frame, and
// the 257th byte is tested like a first one.
TEST(EngineDecision, AnOverlongReplyWrapsInsideTheFrame) {
    EngineState engine = Awaiting();
    for (int i = 0; i < 256; ++i) {
        // Byte 0 is the slave address, to open the frame, and each later byte equals its index, so
        // the value 255 in the last place proves that byte 256 was stored there.
        engine.OnPortByte(static_cast<std::uint8_t>(i == 0 ? kSlave : i), kPort, At(0));
    }
    // After 256 bytes the length reads 0, as for an empty buffer; only the phase Overflowed tells
    // the two apart.
    EXPECT_EQ(engine.FrameLength(), 0);
    EXPECT_EQ(engine.Phase(), EnginePhase::Overflowed);
    EXPECT_EQ(engine.Frame()[255], 255);
    engine.OnPortByte(0x42, kPort, At(0));  // not the slave: dropped
    EXPECT_EQ(engine.FrameLength(), 0);
    engine.OnPortByte(kSlave, kPort, At(0));
    // Byte 258 of the sequence passes the first-byte test and is stored at index 0, so the length
    // is 1 and not 257.
    EXPECT_EQ(engine.FrameLength(), 1);
    EXPECT_EQ(engine.Frame()[0], kSlave);
    EXPECT_EQ(engine.Phase(), EnginePhase::Receiving);
}

// The cycle ends, log block and pause, once the cursor has left the last table; once only.
TEST(EngineDecision, TheCycleEndsWhenTheCursorHasLeftTheLastTable) {
    StationTableArray tables;
    KVRSysConnectionInfo& table = tables.emplace_back();
    table.portNumber = kPort;
    table.portOpen = 1;
    table.stations[0].address = kSlave;
    table.stations[0].pollEnabled = 1;
    EngineState engine;
    ASSERT_NE(engine.SelectNextPolledSlot(tables), nullptr);
    engine.AdvancePollSlot();
    EXPECT_TRUE(engine.OnSequencerDone(1).empty()) << "the request is in flight";
    // With one polled station there is nothing more to select, and this failed search is what
    // moves the cursor beyond the last table. Without it the call below would still return no
    // actions.
    ASSERT_EQ(engine.SelectNextPolledSlot(tables), nullptr);
    EXPECT_EQ(List(engine.OnSequencerDone(1)),
              (Actions{Do(Kind::WriteCommLog), Start(TIMER_CYCLE)}));
    // Ending the cycle put the cursor back, so a repeated call cannot write a second log block or
    // start the pause again.
    EXPECT_TRUE(engine.OnSequencerDone(1).empty()) << "the cursor is back at the first table";
}

// A new request reopens the frame a reply closed; the buffer keeps nothing of it.
TEST(EngineDecision, TheNextRequestReopensTheClosedFrame) {
    EngineState engine = Closed(kReadReply);
    engine.OnStep(STEP_EVENT_ID, LINE_REPLY_COMPLETE, At(0, LINE_REPLY_COMPLETE));
    // The engine only asked for this clearing through an action, so the test does it by hand, as
    // the action's receiver would.
    engine.ClearReceiveBuffer();
    // Emptying the buffer does not reopen the frame: late bytes stay locked out until the next
    // request.
    EXPECT_EQ(engine.Phase(), EnginePhase::FrameClosed);
    engine.OnStep(STEP_EVENT_ID, LINE_IDLE, At(0, LINE_IDLE));
    engine.OnStep(STEP_EVENT_ID, LINE_REQUEST_SENT, At(0));
    engine.ReadRequestSent();
    EXPECT_EQ(engine.Phase(), EnginePhase::AwaitingReply);
    EXPECT_EQ(engine.FrameLength(), 0);
}

}  // namespace
