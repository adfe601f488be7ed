// The transaction engine: turns the port's byte messages, the engine's timers and the line-state
// steps into request/reply transactions with the transmitter.

#include <cstdint>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "monitor/AddressChange.h"
#include "monitor/CommLog.h"
#include "monitor/EngineState.h"
#include "protocol/LineState.h"
#include "protocol/ModbusMaster.h"
#include "protocol/TransmitterRequests.h"

namespace {

constexpr std::uint8_t kReadInputRegisters = 4;
// After an address search the reply may come from any slave.
constexpr std::int32_t kSearchSent = 3;

// Outcomes handed to the address change while its dialog is open.
constexpr int kOutcomeLineIdle = 0;
constexpr int kOutcomeReplyComplete = 3;
constexpr int kOutcomeTimeout = 4;

const std::u16string kNoResponseText =
    u"没有收到变送器的回应.(#请确认地址是否正确或者变送器的电气连接是否正常.)\r\n";

const EngineTimer* FindTimerRow(std::int32_t row) {
    for (const EngineTimer& timer : TimerTable) {
        if (timer.row == row) {
            return &timer;
        }
    }
    return nullptr;
}

bool InChangeMode() {
    return ActiveAddressDialog != nullptr;
}

void StoreByte(std::uint8_t byte) {
    RxFrame[RxLength] = byte;
    ++RxLength;  // wraps at 256, so the next store stays inside RxFrame
    if (RxLength == 0) {
        RxWrapped = 1;
    }
}

}  // namespace

void CVellicorDlg::StartEngineTimer(std::int32_t row) {
    if (const EngineTimer* timer = FindTimerRow(row)) {
        SetTimer(timer->timerId, timer->periodMs);
    }
}

void CVellicorDlg::StopEngineTimer(std::int32_t row) {
    if (const EngineTimer* timer = FindTimerRow(row)) {
        KillTimer(timer->timerId);
    }
}

void CVellicorDlg::OnTimer(UINT_PTR timerId) {
    switch (timerId) {
        case CLOCK_TIMER_ID:
            UpdateClock();
            break;
        case TimerTable[TIMER_CYCLE].timerId:  // the pause between polling cycles is over
            StopEngineTimer(TIMER_CYCLE);
            if (InChangeMode()) {
                break;
            }
            ClearReceiveBuffer();
            PollPortIndex = 0;
            PollSlotIndex = 0;
            FrameClosed = 0;
            RequestPort = 0;
            RequestSlave = 0;
            SetLineState(LINE_IDLE);
            break;
        case TimerTable[TIMER_FRAME_END].timerId:  // 1 s of silence closes the reply frame
            StopEngineTimer(TIMER_FRAME_END);
            StopEngineTimer(TIMER_REPLY_TIMEOUT);
            FrameClosed = 1;
            SetLineState(LINE_REPLY_COMPLETE);
            break;
        case TimerTable[TIMER_REPLY_TIMEOUT].timerId:  // the transmitter did not answer
            StopEngineTimer(TIMER_REPLY_TIMEOUT);
            if (InChangeMode()) {
                HandleAddressChangeOutcome(kOutcomeTimeout);
            } else {
                ClearReceiveBuffer();
                if (!CommHistory.empty()) {
                    CommHistory.back().status = 0;
                }
                AddHistoryEntry(HistorySeparator + clockText.GetWindowText() + kNoResponseText,
                                true);
            }
            SetLineState(LINE_IDLE);
            break;
        case TimerTable[TIMER_SPARE].timerId:  // never started; it only stops itself
            StopEngineTimer(TIMER_SPARE);
            break;
        default:
            break;
    }
}

LRESULT CVellicorDlg::OnPortByteReceived(WPARAM byteParam, LPARAM portNumber) {
    // Every byte, kept or not, restarts the silence that ends the frame.
    StopEngineTimer(TIMER_FRAME_END);
    const auto byte = static_cast<std::uint8_t>(byteParam);
    if (portNumber <= 0 || GetVellicorApp() == nullptr) {
        return 0;
    }
    if (FrameClosed == 1) {
        return 0;
    }
    if (InChangeMode()) {
        if (RxLength == 0) {
            StopEngineTimer(TIMER_REPLY_TIMEOUT);
        }
    } else {
        if (portNumber != RequestPort) {
            ClearReceiveBuffer();
            return 0;
        }
        if (RxLength == 0) {
            if (byte != RequestSlave && SearchMode != kSearchSent) {
                if (RxWrapped == 1) {
                    // A reply too long for RxFrame: the silence after it still has to end it.
                    StartEngineTimer(TIMER_FRAME_END);
                }
                return 0;
            }
            StopEngineTimer(TIMER_REPLY_TIMEOUT);
        }
    }
    StoreByte(byte);
    StartEngineTimer(TIMER_FRAME_END);
    return 0;
}

LRESULT CVellicorDlg::OnModbusStep(WPARAM eventId, LPARAM code) {
    if (eventId != STEP_EVENT_ID) {
        return 0;
    }
    switch (code) {
        case LINE_IDLE:
            if (InChangeMode()) {
                HandleAddressChangeOutcome(kOutcomeLineIdle);
            } else {
                SendNextReadRequest();
            }
            break;
        case LINE_REQUEST_SENT:
            RxWrapped = 0;
            StartEngineTimer(TIMER_REPLY_TIMEOUT);
            break;
        case LINE_REPLY_COMPLETE:
            if (InChangeMode()) {
                StopEngineTimer(TIMER_FRAME_END);
                StopEngineTimer(TIMER_REPLY_TIMEOUT);
                StopEngineTimer(TIMER_SPARE);
                StopEngineTimer(TIMER_CYCLE);
                if (CVellicorApp* app = GetVellicorApp(); app != nullptr && app->master) {
                    app->master->SetReply(RxFrame.data(), RxLength);
                }
                // The frame stays in RxFrame and the line stays complete until the dialog closes.
                HandleAddressChangeOutcome(kOutcomeReplyComplete);
            } else {
                EvaluateReply();
            }
            break;
        default:
            break;
    }
    return 0;
}

void CVellicorDlg::ReturnLineToIdle() {
    ClearReceiveBuffer();
    FrameClosed = 0;
    // The idle step may start the cycle timer (reading off): the timers are stopped after it.
    SetLineState(LINE_IDLE);
    StopEngineTimer(TIMER_FRAME_END);
    StopEngineTimer(TIMER_REPLY_TIMEOUT);
    StopEngineTimer(TIMER_SPARE);
    StopEngineTimer(TIMER_CYCLE);
}

void CVellicorDlg::EvaluateReply() {
    CVellicorApp* app = GetVellicorApp();
    if (app == nullptr) {
        return;
    }
    if (app->master != nullptr) {
        app->master->SetReply(RxFrame.data(), RxLength);
    }
    if (RxFrame[1] == kReadInputRegisters) {
        // The sequencer advanced its cursor when it sent, so the slot asked is one behind.
        const int result = ParseTransmitterReply(static_cast<std::uint8_t>(PollPortIndex),
                                                 static_cast<std::uint8_t>(PollSlotIndex - 1));
        bool requestRecorded = false;
        for (const KVR_COMMHistorywithSerialPort& record : CommHistory) {
            requestRecorded = requestRecorded ||
                              (record.portNumber == RequestPort && record.unitId == RequestSlave);
        }
        if (requestRecorded) {
            KVR_COMMHistorywithSerialPort& newest = CommHistory.back();
            newest.status = result == 0 ? 2 : 1;
            newest.rxText = FormatFrameHex(RxFrame.data(), RxLength);
        }
        ShowValues(CurrentPortIndex, CurrentAddress);
    }
    ClearReceiveBuffer();
    SetLineState(LINE_IDLE);
}
