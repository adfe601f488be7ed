#pragma once
// The transaction engine as a decision object: its phase and fields, and one function per event
// (a received byte, a timer's expiry, a line-state step) that updates them and returns the
// actions for the main window to carry out. It touches nothing else, so tests and fuzzers drive
// it without a window. There is one program-wide engine, because the main window, the read
// sequencer, the address search and the address-change dialog all read it; only its own member
// functions write its fields, and what the rest of the program sees of them is read-only (the
// views at the end). Window thread only, so no lock guards it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/StationRecords.h"

// What the engine does with a reply: evaluate it for the periodic reading, or hand the outcome
// to the open change-address dialog (change mode; the read sequencer then sends nothing).
enum EngineMode : std::int32_t {
    ENGINE_READING = 0,
    ENGINE_ADDRESS_CHANGE = 1,
};

// SearchMode once an address search was sent: a reply may then open with any slave address.
constexpr std::int32_t SEARCH_SENT = 3;

// Where the engine stands with the reply frame.
enum class EnginePhase : std::uint8_t {
    Idle,           // no request on the line and no frame open
    AwaitingReply,  // a request is on the line and no byte of its reply came: the time-out runs
    Receiving,      // a frame is open: every byte restarts the end-of-frame silence
    // The frame filled RxFrame and its count wrapped to 0: the next byte is tested like a first
    // one, and a byte dropped keeps the silence running, or the transaction would never end.
    Overflowed,
    // The silence closed the frame: bytes are dropped until the next request is sent or the
    // engine is reset.
    FrameClosed,
};

// The engine's timers, one-shot in use: each handler stops its timer first.
constexpr std::int32_t TIMER_CYCLE = 0;
constexpr std::int32_t TIMER_FRAME_END = 1;
constexpr std::int32_t TIMER_REPLY_TIMEOUT = 2;
constexpr std::int32_t TIMER_SPARE = 3;

struct EngineTimer {
    std::int32_t row;
    unsigned timerId;
    unsigned periodMs;
};

inline constexpr std::array<EngineTimer, 4> TimerTable{{
    {TIMER_CYCLE, 1224, 3000},
    {TIMER_FRAME_END, 1225, 1000},
    {TIMER_REPLY_TIMEOUT, 1226, 15000},
    {TIMER_SPARE, 1227, 6000},
}};

// The main window's clock timer shares the timer handler with the engine.
constexpr unsigned CLOCK_TIMER_ID = 1;

// What the main window carries out for the engine, in order.
enum class EngineActionKind : std::uint8_t {
    StopTimer,      // value: timer row
    StartTimer,     // value: timer row, for its period
    StartTimerFor,  // value: timer row, for ms: what is left of a period begun earlier
    SetLineState,   // value: the new line state
    HandToDialog,   // value: the outcome for the change-address dialog
    UpdateClock,
    SendNextReadRequest,
    HandReplyToMaster,   // the master gets RxFrame and RxLength
    EvaluateReadReply,   // a function-4 reply: parse, record, show, measurement row
    EndReadAsBadReply,   // a reply with another function code ends the read unevaluated
    ReportNoResponse,    // the newest record, the history entry and the measurement row
    ClearReceiveBuffer,  // after the evaluation has read the frame
    WriteCommLog,        // the cycle's log block
};

struct EngineAction {
    EngineActionKind kind;
    std::int32_t value = 0;
    std::uint32_t ms = 0;

    bool operator==(const EngineAction&) const = default;
};

// A fixed-capacity list: deciding allocates nothing, on the byte path as anywhere.
class EngineActions {
  public:
    static constexpr std::size_t kCapacity = 8;

    void Add(EngineActionKind kind, std::int32_t value = 0, std::uint32_t ms = 0);
    const EngineAction* begin() const { return items_.data(); }
    const EngineAction* end() const { return items_.data() + count_; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const EngineAction& operator[](std::size_t i) const { return items_[i]; }

  private:
    std::array<EngineAction, kCapacity> items_{};
    std::size_t count_ = 0;
};

// What an event needs to know of the program around the engine.
struct EngineSurroundings {
    bool haveApp = true;         // the application object exists
    std::int32_t lineState = 0;  // LineState at the event
    std::int64_t nowMs = 0;      // a clock that never goes back
    // In change mode: the address the write went to, whose stale read reply is dropped.
    std::uint8_t oldAddress = 0;
};

class EngineState {
  public:
    // Events. Each returns the actions to carry out; the engine's fields are already updated.
    EngineActions OnPortByte(std::uint8_t byte, std::int32_t portNumber,
                             const EngineSurroundings& around);
    EngineActions OnTimer(unsigned timerId, const EngineSurroundings& around);
    EngineActions OnStep(std::uintptr_t eventId, std::intptr_t code,
                         const EngineSurroundings& around);

    // Changes the window's other handlers make.
    // Empties the receive buffer: the first byte and the count; the other bytes keep their values.
    void ClearReceiveBuffer();
    // A polling cycle starts afresh: empty buffer, cursor at the first table, no request.
    void StartCycle();
    // The end of whatever transaction is on the line: empty buffer, frame open again.
    void ReturnToIdle();
    // Moves the read sequencer's cursor to the next slot to poll, which becomes the request's
    // port and slave; null once the cursor has left the last table. AdvancePollSlot moves past it.
    const KVRStationInfo* SelectNextPolledSlot(StationTableArray& tables);
    void AdvancePollSlot();
    // The read request went out: bytes gather again.
    void ReadRequestSent();
    // The read sequencer has sent its request or found none: with its cursor past the last of
    // tableCount tables the cycle is over (its log block written, the cycle timer started);
    // otherwise a request is in flight, or a nested call has already ended the cycle.
    EngineActions OnSequencerDone(std::size_t tableCount);
    // The cycle is over: the cursor goes back to the first table and the buffer is emptied.
    void EndPollingCycle();
    // An address search goes out on the port: from now on a reply may open with any address.
    void SearchSent(std::int32_t portNumber);
    void EnterChangeMode();
    void LeaveChangeMode();

    EnginePhase Phase() const { return phase_; }
    bool InChangeMode() const { return mode_ == ENGINE_ADDRESS_CHANGE; }
    const std::array<std::uint8_t, 256>& Frame() const { return rxFrame_; }
    std::uint8_t FrameLength() const { return rxLength_; }

  private:
    friend struct EngineViews;

    // Stores a received byte; the count wraps at 256, so the next store stays inside RxFrame.
    void StoreByte(std::uint8_t byte);
    // The phase without a frame: awaiting a reply while a request is on the line.
    EnginePhase OpenPhase() const;
    // Whether a closed frame in change mode is the stale reply to a read sent before the write.
    bool IsStaleReadReply(std::uint8_t oldAddress) const;

    EnginePhase phase_ = EnginePhase::Idle;
    // Reply being received: byte 0 is the slave address, byte 1 the function code.
    std::array<std::uint8_t, 256> rxFrame_{};
    std::uint8_t rxLength_ = 0;      // counts modulo 256, so no store leaves RxFrame
    std::int32_t requestPort_ = 0;   // COM number of the request in flight
    std::int32_t requestSlave_ = 0;  // slave address of the read request in flight
    std::int32_t searchMode_ = 0;    // SEARCH_SENT once an address search was sent; never set back
    // The read sequencer's cursor: the next station table and slot to look at.
    std::int32_t pollPortIndex_ = 0;
    std::uint8_t pollSlotIndex_ = 0;
    EngineMode mode_ = ENGINE_READING;
    bool requestOnLine_ = false;        // between the steps LINE_REQUEST_SENT and the next one
    std::int64_t replyDeadlineMs_ = 0;  // 15 s after the last request went out
};

extern EngineState Engine;

// The engine's fields, read-only, under the names the rest of the program reads them by.
struct EngineViews {
    static constexpr const std::array<std::uint8_t, 256>& RxFrame = Engine.rxFrame_;
    static constexpr const std::uint8_t& RxLength = Engine.rxLength_;
    static constexpr const std::int32_t& RequestPort = Engine.requestPort_;
    static constexpr const std::int32_t& RequestSlave = Engine.requestSlave_;
    static constexpr const std::int32_t& SearchMode = Engine.searchMode_;
    static constexpr const std::int32_t& PollPortIndex = Engine.pollPortIndex_;
    static constexpr const std::uint8_t& PollSlotIndex = Engine.pollSlotIndex_;
    static constexpr const EngineMode& AddressDialogOpen = Engine.mode_;
};

inline constexpr const std::array<std::uint8_t, 256>& RxFrame = EngineViews::RxFrame;
inline constexpr const std::uint8_t& RxLength = EngineViews::RxLength;
inline constexpr const std::int32_t& RequestPort = EngineViews::RequestPort;
inline constexpr const std::int32_t& RequestSlave = EngineViews::RequestSlave;
inline constexpr const std::int32_t& SearchMode = EngineViews::SearchMode;
inline constexpr const std::int32_t& PollPortIndex = EngineViews::PollPortIndex;
inline constexpr const std::uint8_t& PollSlotIndex = EngineViews::PollSlotIndex;
// ENGINE_ADDRESS_CHANGE (1) while the change-address dialog is open.
inline constexpr const EngineMode& AddressDialogOpen = EngineViews::AddressDialogOpen;

// FrameClosed as the program reads it: 1 while the phase is FrameClosed.
struct FrameClosedView {
    operator std::int32_t() const {  // NOLINT(google-explicit-constructor): reads as the variable
        return Engine.Phase() == EnginePhase::FrameClosed ? 1 : 0;
    }
};
inline constexpr FrameClosedView FrameClosed{};
