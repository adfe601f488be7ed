/*
 * Lets the operator replace the transmitter's slave address. The dialog shows the address in use,
 * and OK runs a chain of checks that must all pass before a write request goes out on the open
 * port. Sending is not the end: the dialog stays open, and the transaction engine later hands it
 * the reply or the time-out.
 */
#include "monitor/ChgAddressDlg.h"

#include <array>
#include <cstdint>

#include "app/VellicorApp.h"
#include "monitor/AddressChange.h"
#include "monitor/CommLog.h"
#include "platform/TextFunctions.h"
#include "protocol/LineState.h"
#include "protocol/TransmitterRequests.h"
#include "resources/ControlIds.h"

BEGIN_MESSAGE_MAP(CChgAddressDlg, CDialog)
ON_BN_CLICKED(IDOK, &CChgAddressDlg::OnConfirm)
END_MESSAGE_MAP()

void CChgAddressDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_OLD_ADDRESS, oldAddressText);
    DDX_Control(dx, IDC_NEW_ADDRESS, newAddressEdit);
}

BOOL CChgAddressDlg::OnInitDialog() {
    // The base call runs DoDataExchange, which binds the controls, so it must come before the text
    // is set.
    CDialog::OnInitDialog();
    // OnConfirm reads this text back, so the address shown is the one the write goes to.
    oldAddressText.SetWindowText(FormatText("%d", AddrChangeOldAddress));
    return TRUE;
}

void CChgAddressDlg::OnConfirm() {
    AddrChange.BeginConfirm();
    const std::u16string oldText = oldAddressText.GetWindowText();
    const std::u16string newText = newAddressEdit.GetWindowText();
    // The field stays locked while a write may be on its way; each refusal below unlocks it.
    newAddressEdit.EnableWindow(FALSE);
    if (oldText.empty() || newText.empty()) {
        AddrChange.MarkPending();
        return;
    }

    const int oldAddress = _wtoi(oldText);
    const int newAddress = _wtoi(newText);
    // The low byte alone is kept, so 300 is stored as 44; the range check below is still given the
    // full 300.
    AddrChange.SetNewAddress(static_cast<std::uint8_t>(newAddress & 0xFF));
    if (!IsSlaveAddress(oldAddress)) {
        MessageBox(u"旧地址不正确，请重新输入！（地址范围：1～247）");
        newAddressEdit.EnableWindow(TRUE);
        return;
    }
    if (!IsSlaveAddress(newAddress)) {
        MessageBox(u"新地址不正确，请重新输入！（地址范围：1～247）");
        newAddressEdit.EnableWindow(TRUE);
        return;
    }
    if (oldAddress == newAddress) {
        MessageBox(u"新地址和旧地址一样，如需更改请重新输入！");
        newAddressEdit.EnableWindow(TRUE);
        return;
    }

    CVellicorApp* app = GetVellicorApp();
    if (app != nullptr && app->master != nullptr && LineState != LINE_IDLE) {
        MessageBox(u"串口繁忙,请稍候重试！");
        EndDialog(IDOK);
        return;
    }

    std::array<std::uint8_t, 256> frame{};
    std::uint16_t length = 0;
    // The request is addressed to the old address, which the transmitter still answers to.
    const bool built =
        BuildWithRetries(frame.data(), &length, [&](std::uint8_t* f, std::uint16_t* n) {
            return BuildWriteAddressRequest(static_cast<std::uint8_t>(oldAddress),
                                            static_cast<std::uint8_t>(newAddress), f, n);
        });
    if (!built) {
        AddrChange.MarkPending();
        return;
    }

    // Only the port chosen in the port list can be open, so the first open one is that port.
    int tableIndex = -1;
    if (app != nullptr) {
        const auto tableCount = static_cast<std::uint8_t>(app->stationTables.size());
        for (std::uint8_t i = 0; i < tableCount; ++i) {
            if (app->stationTables[i].portOpen == 1) {
                tableIndex = i;
                break;
            }
        }
    }
    // The index is tested first, so SendRequest is not called with -1 when no port is open.
    if (tableIndex < 0 || SendRequest(tableIndex, frame.data(), length) != 0) {
        MessageBox(u"地址修改失败,请稍候重试！");
        EndDialog(IDOK);
        return;
    }

    // The report holds only the request so far; Succeed adds the reply.
    AddrChange.WriteSent(tableIndex, u"发送地址修改命令: " + FormatFrameHex(frame.data(), length) +
                                         u"\n 变送器应答:");
}
