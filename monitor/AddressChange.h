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

class AddressChangeState {
  public:
    // The dialog opens for the address in use; the engine is then in change mode.
    void Open(CChgAddressDlg* dialog, std::uint8_t oldAddress);
    // The dialog has closed.
    void Close();
    // The OK handler begins: no report, nothing achieved yet.
    void BeginConfirm();
    void SetNewAddress(std::uint8_t address);
    // The OK handler ended without a message: outcomes are acted on from now.
    void MarkPending();
    // The write went out on that station table's port; the report begins with it.
    void WriteSent(std::int32_t portIndex, std::u16string report);
    // The transmitter accepted the write: its reply completes the report.
    void Succeed(const std::u16string& replyHex);
    // An outcome was handled; later ones are not acted on.
    void OutcomeHandled();

  private:
    friend struct AddressChangeViews;

    // The dialog the outcomes go to; set with the engine's change mode.
    CChgAddressDlg* dialog_ = nullptr;
    // The address the dialog shows as the old one: the main window's CurrentAddress.
    std::uint8_t oldAddress_ = 0;
    // Low 8 bits of the number typed as the new address.
    std::uint8_t newAddress_ = 0;
    // Station table (and port) on which the write went out.
    std::int32_t portIndex_ = 0;
    // 1 once the OK handler ended without a message; outcomes are acted on only while it is 1.
    std::int32_t pending_ = 0;
    // 1 after the transmitter's reply to the write was accepted.
    std::int32_t succeeded_ = 0;
    // The report of a successful change: the request and the reply as hexadecimal text.
    std::u16string report_;
};

extern AddressChangeState AddrChange;

// The address change's fields, read-only, under the names the rest of the program reads them by.
struct AddressChangeViews {
    static constexpr CChgAddressDlg* const& ActiveAddressDialog = AddrChange.dialog_;
    static constexpr const std::uint8_t& AddrChangeOldAddress = AddrChange.oldAddress_;
    static constexpr const std::uint8_t& AddrChangeNewAddress = AddrChange.newAddress_;
    static constexpr const std::int32_t& AddrChangePortIndex = AddrChange.portIndex_;
    static constexpr const std::int32_t& AddrChangePending = AddrChange.pending_;
    static constexpr const std::int32_t& AddrChangeSucceeded = AddrChange.succeeded_;
    static constexpr const std::u16string& AddrChangeReport = AddrChange.report_;
};

inline constexpr CChgAddressDlg* const& ActiveAddressDialog =
    AddressChangeViews::ActiveAddressDialog;
inline constexpr const std::uint8_t& AddrChangeOldAddress =
    AddressChangeViews::AddrChangeOldAddress;
inline constexpr const std::uint8_t& AddrChangeNewAddress =
    AddressChangeViews::AddrChangeNewAddress;
inline constexpr const std::int32_t& AddrChangePortIndex = AddressChangeViews::AddrChangePortIndex;
inline constexpr const std::int32_t& AddrChangePending = AddressChangeViews::AddrChangePending;
inline constexpr const std::int32_t& AddrChangeSucceeded = AddressChangeViews::AddrChangeSucceeded;
inline constexpr const std::u16string& AddrChangeReport = AddressChangeViews::AddrChangeReport;

// Shows the outcome and ends the dialog. Always 0.
int HandleAddressChangeOutcome(int code);
