#pragma once
// The address change: the state shared by the main window, the change-address dialog and the
// transaction engine while the dialog is open. While it is open the engine hands every outcome
// to HandleAddressChangeOutcome instead of evaluating replies itself. Window thread only.

#include <cstdint>
#include <string>

// The address the dialog shows as the old one: the main window's CurrentAddress.
extern std::uint8_t AddrChangeOldAddress;
// Low 8 bits of the number typed as the new address.
extern std::uint8_t AddrChangeNewAddress;
// Station table (and port) on which the write went out.
extern std::int32_t AddrChangePortIndex;
// 1 once the OK handler ended without a message; outcomes are acted on only while it is 1.
extern std::int32_t AddrChangePending;
// 1 after the transmitter's reply to the write was accepted.
extern std::int32_t AddrChangeSucceeded;
// The report of a successful change: the request and the reply as hexadecimal text.
extern std::u16string AddrChangeReport;

// code: 0 the line is idle again, 3 a reply frame is complete (the master holds it), 4 the reply
// time-out expired. Shows the outcome and ends the dialog. Always 0.
int HandleAddressChangeOutcome(int code);
