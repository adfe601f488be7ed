// The periodic reading: the read and stop buttons, and the read sequencer that walks the polling
// cursor over the open ports' selected slots, one request at a time.

#include <cstdint>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "monitor/CommLog.h"
#include "monitor/EngineState.h"
#include "monitor/MeasurementRecord.h"
#include "monitor/ReadSequence.h"
#include "platform/TextFunctions.h"
#include "protocol/LineState.h"
#include "protocol/ModbusMaster.h"
#include "protocol/TransmitterRequests.h"

namespace {

const std::u16string kAddressEmpty =
    u"地址为空，请确认连接传感器的串口后重新查找传感器地址后再读取数据！";
const std::u16string kAddressOutOfRange = u"地址为零，请重新输入！（地址范围：1～247）";

// The first slot of a table that holds the address, or null.
KVRStationInfo* FindSlot(KVRSysConnectionInfo& table, std::uint8_t address) {
    for (KVRStationInfo& slot : table.stations) {
        if (slot.address == address) {
            return &slot;
        }
    }
    return nullptr;
}

// Sets the poll flag of the slot holding `address` in the current port's table, if there is one.
void SetPollFlag(CVellicorApp* app, std::uint8_t portIndex, std::uint8_t address,
                 std::int32_t flag) {
    if (app == nullptr || address == 0 || portIndex >= app->stationTables.size()) {
        return;
    }
    if (KVRStationInfo* slot = FindSlot(app->stationTables[portIndex], address)) {
        slot->pollEnabled = flag;
    }
}

}  // namespace

void CVellicorDlg::OnReadData() {
    const std::u16string text = addressEdit.GetWindowText();
    if (text.empty()) {
        MessageBox(kAddressEmpty);
        return;
    }
    const int address = _wtoi(text);
    if (!IsSlaveAddress(address)) {
        MessageBox(kAddressOutOfRange);
        return;
    }
    const auto slaveAddress = static_cast<std::uint8_t>(address);
    RecordStationAddress(CurrentPortIndex, slaveAddress);
    // Typing another address takes the previous one out of the polling.
    SetPollFlag(GetVellicorApp(), CurrentPortIndex, CurrentAddress,
                CurrentAddress == slaveAddress ? 1 : 0);
    CurrentAddress = slaveAddress;
    ReadingActive = 1;
    changeAddressButton.EnableWindow(FALSE);
    portList.EnableWindow(FALSE);
    readDataButton.EnableWindow(FALSE);
    StopEngineTimer(TIMER_CYCLE);
    SendNextReadRequest();
}

void CVellicorDlg::StopReading() {
    SetPollFlag(GetVellicorApp(), CurrentPortIndex, CurrentAddress, 0);
    ReadingActive = 0;
    changeAddressButton.EnableWindow(TRUE);
    portList.EnableWindow(TRUE);
    readDataButton.EnableWindow(TRUE);
    ReturnLineToIdle();
}

void CVellicorDlg::SendNextReadRequest() {
    if (Engine.InChangeMode()) {
        return;
    }
    if (ReadingActive == 0) {
        StartEngineTimer(TIMER_CYCLE);
        return;
    }
    CVellicorApp* app = GetVellicorApp();
    if (app == nullptr) {
        return;
    }
    if (app->master != nullptr && LineState != LINE_IDLE) {
        // The transaction in flight ends with LINE_IDLE, whose step comes back here.
        return;
    }
    const auto tableCount = static_cast<std::uint8_t>(app->stationTables.size());
    if (tableCount == 0) {
        return;
    }

    std::uint8_t frame[256];
    std::uint16_t length = 0;
    bool built = false;
    while (!built) {
        const KVRStationInfo* slot = Engine.SelectNextPolledSlot(app->stationTables);
        if (slot == nullptr) {
            break;
        }
        built = BuildWithRetries(frame, &length, [&](std::uint8_t* f, std::uint16_t* n) {
            return BuildReadValuesRequest(slot->address, f, n);
        });
        Engine.AdvancePollSlot();
    }

    if (built) {
        if (SendRequest(PollPortIndex, frame, length) != 0) {
            // Skip this slot and go on with the next one.
            SendNextReadRequest();
        } else {
            Engine.ReadRequestSent();
            // The sequencer has moved its cursor past the slot asked.
            MeasurementRecord.read = {true, RequestPort, RequestSlave,
                                      static_cast<std::uint8_t>(PollPortIndex),
                                      static_cast<std::uint8_t>(PollSlotIndex - 1)};
            KVR_COMMHistorywithSerialPort& record = CommHistory.emplace_back();
            record.portNumber = static_cast<std::uint8_t>(RequestPort);
            record.unitId = static_cast<std::uint8_t>(RequestSlave);
            record.txText = FormatFrameHex(frame, length);
            AddHistoryEntry(
                RequestHistoryEntry(clockText.GetWindowText(), RequestPort, RequestSlave), false);
        }
    }

    RunEngineActions(Engine.OnSequencerDone(tableCount));
}
