// The transaction engine: turns the port's byte messages, the engine's timers and the line-state
// steps into request/reply transactions with the transmitter.

#include <cstdint>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "monitor/AddressChange.h"
#include "monitor/CommLog.h"
#include "monitor/EngineState.h"
#include "monitor/ReadSequence.h"
#include "monitor/RecordWriting.h"
#include "protocol/LineState.h"
#include "protocol/ModbusMaster.h"
#include "protocol/TransmitterRequests.h"

namespace {

const EngineTimer* FindTimerRow(std::int32_t row) {
    for (const EngineTimer& timer : TimerTable) {
        if (timer.row == row) {
            return &timer;
        }
    }
    return nullptr;
}

bool InChangeMode() {
    return Engine.mode == ENGINE_ADDRESS_CHANGE;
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
            Engine.StartCycle();
            SetLineState(LINE_IDLE);
            break;
        case TimerTable[TIMER_FRAME_END].timerId:  // 1 s of silence closes the reply frame
            StopEngineTimer(TIMER_FRAME_END);
            StopEngineTimer(TIMER_REPLY_TIMEOUT);
            if (InChangeMode() &&
                !IsAddressWriteAnswer(RxFrame.data(), RxLength, AddrChangeOldAddress)) {
                // Not the answer to the write: the write's reply may still come.
                Engine.ClearReceiveBuffer();
                if (LineState == LINE_REQUEST_SENT) {
                    StartEngineTimer(TIMER_REPLY_TIMEOUT);
                }
                break;
            }
            FrameClosed = 1;
            SetLineState(LINE_REPLY_COMPLETE);
            break;
        case TimerTable[TIMER_REPLY_TIMEOUT].timerId:  // the transmitter did not answer
            StopEngineTimer(TIMER_REPLY_TIMEOUT);
            if (InChangeMode()) {
                HandleAddressChangeOutcome(OUTCOME_TIMEOUT);
            } else {
                Engine.ClearReceiveBuffer();
                if (!CommHistory.empty()) {
                    CommHistory.back().status = 0;
                }
                AddHistoryEntry(NoResponseHistoryEntry(clockText.GetWindowText()), true);
                EndReadTransaction(MeasurementStatus::NoResponse);
            }
            SetLineState(LINE_IDLE);
            break;
        case RECORD_RETRY_TIMER_ID:
            OnRecordRetryTimer();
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
            Engine.ClearReceiveBuffer();
            return 0;
        }
        if (RxLength == 0) {
            if (byte != RequestSlave && SearchMode != SEARCH_SENT) {
                if (RxWrapped == 1) {
                    // A reply too long for RxFrame: the silence after it still has to end it.
                    StartEngineTimer(TIMER_FRAME_END);
                }
                return 0;
            }
            StopEngineTimer(TIMER_REPLY_TIMEOUT);
        }
    }
    Engine.StoreByte(byte);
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
                HandleAddressChangeOutcome(OUTCOME_LINE_IDLE);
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
                HandleAddressChangeOutcome(OUTCOME_REPLY_COMPLETE);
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
    Engine.ClearReceiveBuffer();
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
    if (RxFrame[1] == FC_READ_INPUT_REGISTERS) {
        // The sequencer advanced its cursor when it sent, so the slot asked is one behind.
        const int result = ParseTransmitterReply(static_cast<std::uint8_t>(PollPortIndex),
                                                 static_cast<std::uint8_t>(PollSlotIndex - 1));
        RecordReply(CommHistory, RequestPort, RequestSlave, result == 0, RxFrame.data(), RxLength);
        ShowValues(CurrentPortIndex, CurrentAddress);
        EndReadTransaction(result == 0 ? MeasurementStatus::Ok : MeasurementStatus::BadReply);
    } else {
        // An exception reply ends a read as much as a reply with values.
        EndReadTransaction(MeasurementStatus::BadReply);
    }
    Engine.ClearReceiveBuffer();
    SetLineState(LINE_IDLE);
}
