#pragma once
// The address change: the state shared by the main window, the change-address dialog and the
// transaction engine while the dialog is open. While it is open the engine hands every outcome
// to HandleAddressChangeOutcome instead of evaluating replies itself. Window thread only.

#include <cstdint>
#include <string>

class CChgAddressDlg;

// What the engine hands to the open dialog.
enum AddressChangeOutcome : int {
    OUTCOME_LINE_IDLE = 0,       // the line is idle again
    OUTCOME_REPLY_COMPLETE = 3,  // a reply frame is complete; the master holds it
    OUTCOME_TIMEOUT = 4,         // the reply time-out expired
};

struct AddressChangeState {
    // The dialog the outcomes go to; set with the engine's change mode.
    CChgAddressDlg* dialog = nullptr;
    // The address the dialog shows as the old one: the main window's CurrentAddress.
    std::uint8_t oldAddress = 0;
    // Low 8 bits of the number typed as the new address.
    std::uint8_t newAddress = 0;
    // Station table (and port) on which the write went out.
    std::int32_t portIndex = 0;
    // 1 once the OK handler ended without a message; outcomes are acted on only while it is 1.
    std::int32_t pending = 0;
    // 1 after the transmitter's reply to the write was accepted.
    std::int32_t succeeded = 0;
    // The report of a successful change: the request and the reply as hexadecimal text.
    std::u16string report;
};

extern AddressChangeState AddrChange;

// The address change's fields under the names the rest of the program reads them by.
inline CChgAddressDlg*& ActiveAddressDialog = AddrChange.dialog;
inline std::uint8_t& AddrChangeOldAddress = AddrChange.oldAddress;
inline std::uint8_t& AddrChangeNewAddress = AddrChange.newAddress;
inline std::int32_t& AddrChangePortIndex = AddrChange.portIndex;
inline std::int32_t& AddrChangePending = AddrChange.pending;
inline std::int32_t& AddrChangeSucceeded = AddrChange.succeeded;
inline std::u16string& AddrChangeReport = AddrChange.report;

// Shows the outcome and ends the dialog. Always 0.
int HandleAddressChangeOutcome(int code);

// Whether a complete frame can be the outcome of the address write: a function-6 reply, or the
// exception to one, from the old address. Anything else (a late reply to a read sent before the
// dialog opened, say) is dropped and the wait goes on.
bool IsAddressWriteAnswer(const std::uint8_t* frame, int length, std::uint8_t oldAddress);
