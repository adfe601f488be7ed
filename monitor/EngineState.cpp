// The engine's decisions: what a received byte, a timer's expiry and a line-state step mean, and
// what the main window is to do about them.

#include "monitor/EngineState.h"

#include <cstdlib>

#include "monitor/AddressChange.h"
#include "monitor/ReadSequence.h"
#include "protocol/LineState.h"
#include "protocol/TransmitterRequests.h"

EngineState Engine;

namespace {

using Kind = EngineActionKind;

constexpr std::uint8_t kExceptionBit = 0x80;

}  // namespace

void EngineActions::Add(EngineActionKind kind, std::int32_t value, std::uint32_t ms) {
    // No event makes more actions than the list holds; a longer one is a fault of this file.
    if (count_ == kCapacity) {
        std::abort();
    }
    items_[count_++] = EngineAction{kind, value, ms};
}

EnginePhase EngineState::OpenPhase() const {
    return requestOnLine_ ? EnginePhase::AwaitingReply : EnginePhase::Idle;
}

void EngineState::ClearReceiveBuffer() {
    rxFrame_[0] = 0;
    rxLength_ = 0;
    // Emptying the buffer does not reopen a closed frame.
    if (phase_ != EnginePhase::FrameClosed) {
        phase_ = OpenPhase();
    }
}

void EngineState::StoreByte(std::uint8_t byte) {
    rxFrame_[rxLength_] = byte;
    ++rxLength_;
    phase_ = rxLength_ == 0 ? EnginePhase::Overflowed : EnginePhase::Receiving;
}

void EngineState::StartCycle() {
    rxFrame_[0] = 0;
    rxLength_ = 0;
    phase_ = OpenPhase();
    pollPortIndex_ = 0;
    pollSlotIndex_ = 0;
    requestPort_ = 0;
    requestSlave_ = 0;
}

void EngineState::ReturnToIdle() {
    rxFrame_[0] = 0;
    rxLength_ = 0;
    phase_ = OpenPhase();
}

const KVRStationInfo* EngineState::SelectNextPolledSlot(StationTableArray& tables) {
    const KVRStationInfo* slot = NextPolledSlot(tables, pollPortIndex_, pollSlotIndex_);
    if (slot != nullptr) {
        requestPort_ = tables[static_cast<std::size_t>(pollPortIndex_)].portNumber;
        requestSlave_ = slot->address;
    }
    return slot;
}

void EngineState::AdvancePollSlot() {
    ++pollSlotIndex_;
}

void EngineState::ReadRequestSent() {
    if (phase_ == EnginePhase::FrameClosed) {
        phase_ = rxLength_ == 0 ? OpenPhase() : EnginePhase::Receiving;
    }
}

EngineActions EngineState::OnSequencerDone(std::size_t tableCount) {
    EngineActions actions;
    if (pollPortIndex_ < 0 || static_cast<std::size_t>(pollPortIndex_) < tableCount) {
        return actions;
    }
    EndPollingCycle();
    actions.Add(Kind::WriteCommLog);
    actions.Add(Kind::StartTimer, TIMER_CYCLE);
    return actions;
}

void EngineState::EndPollingCycle() {
    pollPortIndex_ = 0;
    pollSlotIndex_ = 0;
    ClearReceiveBuffer();
}

void EngineState::SearchSent(std::int32_t portNumber) {
    requestPort_ = portNumber;
    searchMode_ = SEARCH_SENT;
}

void EngineState::EnterChangeMode() {
    mode_ = ENGINE_ADDRESS_CHANGE;
}

void EngineState::LeaveChangeMode() {
    mode_ = ENGINE_READING;
}

bool EngineState::IsStaleReadReply(std::uint8_t oldAddress) const {
    return rxLength_ >= 2 && rxFrame_[0] == oldAddress &&
           (rxFrame_[1] & static_cast<std::uint8_t>(~kExceptionBit)) == FC_READ_INPUT_REGISTERS;
}

EngineActions EngineState::OnPortByte(std::uint8_t byte, std::int32_t portNumber,
                                      const EngineSurroundings& around) {
    EngineActions actions;
    // Every byte, kept or not, restarts the silence that ends the frame.
    actions.Add(Kind::StopTimer, TIMER_FRAME_END);
    if (portNumber <= 0 || !around.haveApp || phase_ == EnginePhase::FrameClosed) {
        return actions;
    }
    const bool opensFrame = rxLength_ == 0;
    if (mode_ == ENGINE_ADDRESS_CHANGE) {
        // No port or slave test: the write's answer may come from anywhere.
        if (opensFrame) {
            actions.Add(Kind::StopTimer, TIMER_REPLY_TIMEOUT);
        }
    } else {
        if (portNumber != requestPort_) {
            ClearReceiveBuffer();
            return actions;
        }
        if (opensFrame) {
            if (byte != requestSlave_ && searchMode_ != SEARCH_SENT) {
                if (phase_ == EnginePhase::Overflowed) {
                    // A reply too long for RxFrame: the silence after it still has to end it.
                    actions.Add(Kind::StartTimer, TIMER_FRAME_END);
                }
                return actions;
            }
            actions.Add(Kind::StopTimer, TIMER_REPLY_TIMEOUT);
        }
    }
    StoreByte(byte);
    actions.Add(Kind::StartTimer, TIMER_FRAME_END);
    return actions;
}

EngineActions EngineState::OnTimer(unsigned timerId, const EngineSurroundings& around) {
    EngineActions actions;
    switch (timerId) {
        case CLOCK_TIMER_ID:
            actions.Add(Kind::UpdateClock);
            break;
        case TimerTable[TIMER_CYCLE].timerId:  // the pause between polling cycles is over
            actions.Add(Kind::StopTimer, TIMER_CYCLE);
            if (mode_ == ENGINE_ADDRESS_CHANGE) {
                break;
            }
            StartCycle();
            actions.Add(Kind::SetLineState, LINE_IDLE);
            break;
        case TimerTable[TIMER_FRAME_END].timerId:  // 1 s of silence closes the reply frame
            actions.Add(Kind::StopTimer, TIMER_FRAME_END);
            actions.Add(Kind::StopTimer, TIMER_REPLY_TIMEOUT);
            if (mode_ == ENGINE_ADDRESS_CHANGE &&
                (around.lineState != LINE_REQUEST_SENT || IsStaleReadReply(around.oldAddress))) {
                // No write awaits an answer yet, or this is the late reply to the read sent before
                // it: the write's answer may still come, within 15 s of the write.
                ClearReceiveBuffer();
                if (around.lineState != LINE_REQUEST_SENT) {
                    break;
                }
                const std::int64_t left = replyDeadlineMs_ - around.nowMs;
                if (left > 0) {
                    actions.Add(Kind::StartTimerFor, TIMER_REPLY_TIMEOUT,
                                static_cast<std::uint32_t>(left));
                } else {
                    actions.Add(Kind::HandToDialog, OUTCOME_TIMEOUT);
                    actions.Add(Kind::SetLineState, LINE_IDLE);
                }
                break;
            }
            phase_ = EnginePhase::FrameClosed;
            actions.Add(Kind::SetLineState, LINE_REPLY_COMPLETE);
            break;
        case TimerTable[TIMER_REPLY_TIMEOUT].timerId:  // the transmitter did not answer
            actions.Add(Kind::StopTimer, TIMER_REPLY_TIMEOUT);
            if (mode_ == ENGINE_ADDRESS_CHANGE) {
                actions.Add(Kind::HandToDialog, OUTCOME_TIMEOUT);
            } else {
                ClearReceiveBuffer();
                actions.Add(Kind::ReportNoResponse);
            }
            actions.Add(Kind::SetLineState, LINE_IDLE);
            break;
        case TimerTable[TIMER_SPARE].timerId:  // never started; it only stops itself
            actions.Add(Kind::StopTimer, TIMER_SPARE);
            break;
        default:
            break;
    }
    return actions;
}

EngineActions EngineState::OnStep(std::uintptr_t eventId, std::intptr_t code,
                                  const EngineSurroundings& around) {
    EngineActions actions;
    if (eventId != STEP_EVENT_ID) {
        return actions;
    }
    switch (code) {
        case LINE_IDLE:
            requestOnLine_ = false;
            if (phase_ == EnginePhase::AwaitingReply) {
                phase_ = EnginePhase::Idle;
            }
            if (mode_ == ENGINE_ADDRESS_CHANGE) {
                actions.Add(Kind::HandToDialog, OUTCOME_LINE_IDLE);
            } else {
                actions.Add(Kind::SendNextReadRequest);
            }
            break;
        case LINE_REQUEST_SENT:
            requestOnLine_ = true;
            replyDeadlineMs_ = around.nowMs + TimerTable[TIMER_REPLY_TIMEOUT].periodMs;
            // A new request ends what an overlong reply left behind.
            if (phase_ == EnginePhase::Idle || phase_ == EnginePhase::Overflowed) {
                phase_ = EnginePhase::AwaitingReply;
            }
            actions.Add(Kind::StartTimer, TIMER_REPLY_TIMEOUT);
            break;
        case LINE_REPLY_COMPLETE:
            requestOnLine_ = false;
            if (mode_ == ENGINE_ADDRESS_CHANGE) {
                actions.Add(Kind::StopTimer, TIMER_FRAME_END);
                actions.Add(Kind::StopTimer, TIMER_REPLY_TIMEOUT);
                actions.Add(Kind::StopTimer, TIMER_SPARE);
                actions.Add(Kind::StopTimer, TIMER_CYCLE);
                actions.Add(Kind::HandReplyToMaster);
                // The frame stays in RxFrame and the line stays complete until the dialog closes.
                actions.Add(Kind::HandToDialog, OUTCOME_REPLY_COMPLETE);
                break;
            }
            // The reply evaluation.
            if (!around.haveApp) {
                break;
            }
            actions.Add(Kind::HandReplyToMaster);
            // An exception reply ends a read as much as a reply with values, unevaluated.
            actions.Add(rxFrame_[1] == FC_READ_INPUT_REGISTERS ? Kind::EvaluateReadReply
                                                               : Kind::EndReadAsBadReply);
            actions.Add(Kind::ClearReceiveBuffer);
            actions.Add(Kind::SetLineState, LINE_IDLE);
            break;
        default:
            break;
    }
    return actions;
}
