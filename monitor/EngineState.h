#pragma once
// The transaction engine's state. It is program-wide because the main window, the read
// sequencer, the address search and the address-change dialog all read or reset it; only the
// window thread ever touches it, so no lock guards it.

#include <array>
#include <cstdint>

class CChgAddressDlg;

// Reply being received: byte 0 is the slave address, byte 1 the function code.
extern std::array<std::uint8_t, 256> RxFrame;
extern std::uint8_t RxLength;  // counts modulo 256, so no store leaves RxFrame
extern std::int32_t FrameClosed;
extern std::int32_t RequestPort;   // COM number of the request in flight
extern std::int32_t RequestSlave;  // slave address of the read request in flight
extern std::int32_t SearchMode;    // 3 once an address search was sent; never set back
extern std::int32_t PollPortIndex;
extern std::uint8_t PollSlotIndex;
// 1 once a reply has filled RxFrame and its count has wrapped to 0. The reply time-out stopped
// with the first byte, so a byte dropped now must keep the end-of-frame silence running, or the
// transaction would never end. Cleared with the receive buffer and when a request is sent.
extern std::int32_t RxWrapped;

// Routing while the address-change dialog is open (change mode).
extern std::int32_t AddressDialogOpen;
extern CChgAddressDlg* ActiveAddressDialog;

// Empties the receive buffer: the first byte and the count; the other bytes keep their values.
void ClearReceiveBuffer();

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
