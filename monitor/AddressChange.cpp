#include "monitor/AddressChange.h"

#include <memory>
#include <utility>

#include "app/VellicorDlg.h"
#include "monitor/ChgAddressDlg.h"
#include "monitor/CommLog.h"
#include "monitor/EngineState.h"
#include "monitor/MeasurementRecord.h"
#include "platform/TextFunctions.h"
#include "protocol/LineState.h"
#include "protocol/ModbusMaster.h"
#include "protocol/ProtocolContext.h"
#include "protocol/TransmitterRequests.h"

AddressChangeState AddrChange;

void AddressChangeState::Open(CChgAddressDlg* dialog, std::uint8_t oldAddress) {
    oldAddress_ = oldAddress;
    dialog_ = dialog;
}

void AddressChangeState::Close() {
    dialog_ = nullptr;
}

void AddressChangeState::BeginConfirm() {
    report_.clear();
    succeeded_ = 0;
}

void AddressChangeState::SetNewAddress(std::uint8_t address) {
    newAddress_ = address;
}

void AddressChangeState::MarkPending() {
    pending_ = 1;
}

void AddressChangeState::WriteSent(std::int32_t portIndex, std::u16string report) {
    portIndex_ = portIndex;
    report_ = std::move(report);
    pending_ = 1;
}

void AddressChangeState::Succeed(const std::u16string& replyHex) {
    report_ += replyHex + u"\n";
    report_.insert(0, u"地址修改成功！\n");
    succeeded_ = 1;
}

void AddressChangeState::OutcomeHandled() {
    pending_ = 0;
}

void CVellicorDlg::OnChangeAddress() {
    // The field is only tested for emptiness: the old address is the one in use.
    if (addressEdit.GetWindowText().empty()) {
        MessageBox(u"地址为空，请确认连接传感器的串口后重新查找传感器地址后再修改地址！");
        return;
    }
    auto dialog = std::make_unique<CChgAddressDlg>(this);
    AddrChange.Open(dialog.get(), CurrentAddress);
    Engine.EnterChangeMode();
    // The dialog's own transaction ends no read.
    MeasurementRecord.read = {};

    const INT_PTR result = dialog->DoModal();
    if (result == IDOK && AddrChangeSucceeded == 1) {
        addressEdit.SetWindowText(FormatText("%d", AddrChangeNewAddress));
        CurrentAddress = AddrChangeNewAddress;
    }

    // Back to normal operation, whatever state the write left the line in (after a complete
    // reply the engine leaves it at LINE_REPLY_COMPLETE for us).
    Engine.LeaveChangeMode();
    AddrChange.Close();
    ReturnLineToIdle();
}

int HandleAddressChangeOutcome(int code) {
    CChgAddressDlg* dialog = ActiveAddressDialog;
    if (AddrChangePending == 1 && dialog != nullptr) {
        switch (code) {
            case OUTCOME_LINE_IDLE:
                dialog->EndDialog(IDOK);
                break;
            case OUTCOME_REPLY_COMPLETE: {
                // The sender must be the old address and the function code 6; the echoed value
                // is not compared with the new address.
                const int verdict =
                    ParseTransmitterReply(static_cast<std::uint8_t>(AddrChangePortIndex), 0);
                if (verdict != 0) {
                    dialog->MessageBox(u"地址修改失败,请稍候重试！");
                    dialog->EndDialog(IDOK);
                    break;
                }
                const CModbusMaster& master = *CurrentMaster();
                AddrChange.Succeed(FormatFrameHex(master.replyData, master.replyLength));
                dialog->MessageBox(AddrChangeReport);
                dialog->EndDialog(IDOK);
                break;
            }
            case OUTCOME_TIMEOUT:
                dialog->MessageBox(u"变送器没有响应,请稍候重试！");
                dialog->EndDialog(IDOK);
                break;
            default:
                break;
        }
    }
    AddrChange.OutcomeHandled();
    return 0;
}
