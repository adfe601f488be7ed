#pragma once
// The transaction engine's state. It is program-wide because the main window, the read
// sequencer, the address search and the address-change dialog all read or reset it; only the
// window thread ever touches it, so no lock guards it.

#include <array>
#include <cstdint>

// What the engine does with a reply: evaluate it for the periodic reading, or hand the outcome
// to the open change-address dialog (change mode; the read sequencer then sends nothing).
enum EngineMode : std::int32_t {
    ENGINE_READING = 0,
    ENGINE_ADDRESS_CHANGE = 1,
};

// SearchMode once an address search was sent: a reply may then open with any slave address.
constexpr std::int32_t SEARCH_SENT = 3;

struct EngineState {
    // Reply being received: byte 0 is the slave address, byte 1 the function code.
    std::array<std::uint8_t, 256> RxFrame{};
    std::uint8_t RxLength = 0;  // counts modulo 256, so no store leaves RxFrame
    // 1 once a reply has filled RxFrame and its count has wrapped to 0. The reply time-out
    // stopped with the first byte, so a byte dropped now must keep the end-of-frame silence
    // running, or the transaction would never end. Cleared with the receive buffer and when a
    // request is sent.
    std::int32_t RxWrapped = 0;
    std::int32_t FrameClosed = 0;
    std::int32_t RequestPort = 0;   // COM number of the request in flight
    std::int32_t RequestSlave = 0;  // slave address of the read request in flight
    std::int32_t SearchMode = 0;    // SEARCH_SENT once an address search was sent; never set back
    // The read sequencer's cursor: the next station table and slot to look at.
    std::int32_t PollPortIndex = 0;
    std::uint8_t PollSlotIndex = 0;
    EngineMode mode = ENGINE_READING;

    // Empties the receive buffer: the first byte and the count; the other bytes keep their values.
    void ClearReceiveBuffer() {
        RxFrame[0] = 0;
        RxLength = 0;
        RxWrapped = 0;
    }
    // Stores a received byte; the count wraps at 256, so the next store stays inside RxFrame.
    void StoreByte(std::uint8_t byte) {
        RxFrame[RxLength] = byte;
        ++RxLength;
        if (RxLength == 0) {
            RxWrapped = 1;
        }
    }
    // A polling cycle starts afresh: empty buffer, cursor at the first table, no request.
    void StartCycle() {
        ClearReceiveBuffer();
        PollPortIndex = 0;
        PollSlotIndex = 0;
        FrameClosed = 0;
        RequestPort = 0;
        RequestSlave = 0;
    }
};

extern EngineState Engine;

// The engine's fields under the names the rest of the program reads them by.
inline std::array<std::uint8_t, 256>& RxFrame = Engine.RxFrame;
inline std::uint8_t& RxLength = Engine.RxLength;
inline std::int32_t& RxWrapped = Engine.RxWrapped;
inline std::int32_t& FrameClosed = Engine.FrameClosed;
inline std::int32_t& RequestPort = Engine.RequestPort;
inline std::int32_t& RequestSlave = Engine.RequestSlave;
inline std::int32_t& SearchMode = Engine.SearchMode;
inline std::int32_t& PollPortIndex = Engine.PollPortIndex;
inline std::uint8_t& PollSlotIndex = Engine.PollSlotIndex;
// ENGINE_ADDRESS_CHANGE (1) while the change-address dialog is open.
inline EngineMode& AddressDialogOpen = Engine.mode;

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
