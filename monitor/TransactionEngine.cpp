// The transaction engine's handlers: each hands its event to the engine (monitor/EngineState.h),
// which decides, and carries out the actions it returns.

#include <algorithm>
#include <cstdint>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "monitor/AddressChange.h"
#include "monitor/CommLog.h"
#include "monitor/EngineState.h"
#include "monitor/ReadSequence.h"
#include "monitor/RecordWriting.h"
#include "platform/TimeFunctions.h"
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

EngineSurroundings Surroundings() {
    return EngineSurroundings{GetVellicorApp() != nullptr, LineState,
                              platform::SteadyMilliseconds(), AddrChangeOldAddress};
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
    if (timerId == RECORD_RETRY_TIMER_ID) {
        OnRecordRetryTimer();
        return;
    }
    RunEngineActions(Engine.OnTimer(static_cast<unsigned>(timerId), Surroundings()));
}

LRESULT CVellicorDlg::OnPortByteReceived(WPARAM byte, LPARAM portNumber) {
    // The byte path: the engine decides without allocating, and so do the timer actions.
    const EngineSurroundings around{GetVellicorApp() != nullptr, LineState, 0, 0};
    // No port has a number beyond 255: a larger one is dropped like any other port's byte.
    const std::int32_t port =
        portNumber <= 0 ? 0 : static_cast<std::int32_t>(std::min<LPARAM>(portNumber, INT32_MAX));
    RunEngineActions(Engine.OnPortByte(static_cast<std::uint8_t>(byte), port, around));
    return 0;
}

LRESULT CVellicorDlg::OnModbusStep(WPARAM eventId, LPARAM code) {
    RunEngineActions(Engine.OnStep(eventId, code, Surroundings()));
    return 0;
}

void CVellicorDlg::RunEngineActions(const EngineActions& actions) {
    // The list is a copy: a box shown by one action may let further events reach the engine.
    for (const EngineAction& action : actions) {
        switch (action.kind) {
            case EngineActionKind::StopTimer:
                StopEngineTimer(action.value);
                break;
            case EngineActionKind::StartTimer:
                StartEngineTimer(action.value);
                break;
            case EngineActionKind::StartTimerFor:
                if (const EngineTimer* timer = FindTimerRow(action.value)) {
                    SetTimer(timer->timerId, action.ms);
                }
                break;
            case EngineActionKind::SetLineState:
                SetLineState(action.value);
                break;
            case EngineActionKind::HandToDialog:
                HandleAddressChangeOutcome(action.value);
                break;
            case EngineActionKind::UpdateClock:
                UpdateClock();
                break;
            case EngineActionKind::SendNextReadRequest:
                SendNextReadRequest();
                break;
            case EngineActionKind::HandReplyToMaster:
                if (CVellicorApp* app = GetVellicorApp(); app != nullptr && app->master) {
                    app->master->SetReply(RxFrame.data(), RxLength);
                }
                break;
            case EngineActionKind::EvaluateReadReply:
                EvaluateReply();
                break;
            case EngineActionKind::EndReadAsBadReply:
                EndReadTransaction(MeasurementStatus::BadReply);
                break;
            case EngineActionKind::ReportNoResponse:
                if (!CommHistory.empty()) {
                    CommHistory.back().status = 0;
                }
                AddHistoryEntry(NoResponseHistoryEntry(clockText.GetWindowText()), true);
                EndReadTransaction(MeasurementStatus::NoResponse);
                break;
            case EngineActionKind::ClearReceiveBuffer:
                Engine.ClearReceiveBuffer();
                break;
            case EngineActionKind::WriteCommLog:
                WriteCommLog();
                break;
        }
    }
}

void CVellicorDlg::ReturnLineToIdle() {
    Engine.ReturnToIdle();
    // The idle step may start the cycle timer (reading off): the timers are stopped after it.
    SetLineState(LINE_IDLE);
    StopEngineTimer(TIMER_FRAME_END);
    StopEngineTimer(TIMER_REPLY_TIMEOUT);
    StopEngineTimer(TIMER_SPARE);
    StopEngineTimer(TIMER_CYCLE);
}

void CVellicorDlg::EvaluateReply() {
    // The sequencer advanced its cursor when it sent, so the slot asked is one behind.
    const int result = ParseTransmitterReply(static_cast<std::uint8_t>(PollPortIndex),
                                             static_cast<std::uint8_t>(PollSlotIndex - 1));
    RecordReply(CommHistory, RequestPort, RequestSlave, result == 0, RxFrame.data(), RxLength);
    ShowValues(CurrentPortIndex, CurrentAddress);
    EndReadTransaction(result == 0 ? MeasurementStatus::Ok : MeasurementStatus::BadReply);
}
