#include "monitor/AddressChange.h"

#include <memory>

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

bool IsAddressWriteAnswer(const std::uint8_t* frame, int length, std::uint8_t oldAddress) {
    constexpr std::uint8_t kExceptionBit = 0x80;
    return length >= 2 && frame[0] == oldAddress &&
           (frame[1] & static_cast<std::uint8_t>(~kExceptionBit)) == FC_WRITE_SINGLE_REGISTER;
}

void CVellicorDlg::OnChangeAddress() {
    // The field is only tested for emptiness: the old address is the one in use.
    if (addressEdit.GetWindowText().empty()) {
        MessageBox(u"地址为空，请确认连接传感器的串口后重新查找传感器地址后再修改地址！");
        return;
    }
    auto dialog = std::make_unique<CChgAddressDlg>(this);
    AddrChangeOldAddress = CurrentAddress;
    Engine.mode = ENGINE_ADDRESS_CHANGE;
    ActiveAddressDialog = dialog.get();
    // The dialog's own transaction ends no read.
    MeasurementRecord.read = {};

    const INT_PTR result = dialog->DoModal();
    if (result == IDOK && AddrChangeSucceeded == 1) {
        addressEdit.SetWindowText(FormatText("%d", AddrChangeNewAddress));
        CurrentAddress = AddrChangeNewAddress;
    }

    // Back to normal operation, whatever state the write left the line in (after a complete
    // reply the engine leaves it at LINE_REPLY_COMPLETE for us).
    Engine.mode = ENGINE_READING;
    ActiveAddressDialog = nullptr;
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
                AddrChangeReport += FormatFrameHex(master.replyData, master.replyLength) + u"\n";
                AddrChangeReport.insert(0, u"地址修改成功！\n");
                AddrChangeSucceeded = 1;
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
    AddrChangePending = 0;
    return 0;
}
