#pragma once
// The state of the serial line, shared by the whole program: only one request is in flight at a
// time. Every change goes through SetLineState, which tells the master's owner window at once.
// Window thread only.

#include <cstdint>

#include "platform/WinTypes.h"

constexpr std::int32_t LINE_IDLE = 0;            // a new request may be built
constexpr std::int32_t LINE_REQUEST_SENT = 1;    // a request is on its way; a reply is awaited
constexpr std::int32_t LINE_REPLY_COMPLETE = 3;  // the reply frame is closed, not yet processed

// Sent to the owner window on every change: wParam STEP_EVENT_ID, lParam the new state.
constexpr UINT WM_MODBUS_STEP = WM_USER + 101;
constexpr WPARAM STEP_EVENT_ID = 1229;

extern std::int32_t LineState;

// Stores the new state when the program has a master (see ProtocolContext), then sends
// WM_MODBUS_STEP to the master's owner window, if any; the window's handler has run to its end when
// this returns.
void SetLineState(int value);
