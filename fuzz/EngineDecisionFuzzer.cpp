// The engine's decisions alone, with no window: bytes on two ports, time passing over its
// timers, requests and address writes going out, the change-address dialog opening and closing,
// steps it must ignore. A small executor carries out the actions as the main window does
// (timers, the line state with its nested step). Checked after every event: the phase agrees with
// the frame, a closed frame takes no byte, a stored byte restarts the end-of-frame silence, an
// open frame always has that silence running, and while the address write waits with no frame
// open its time-out runs and ends no later than 15 s after the write.
//
// Input, one operation per byte (low 3 bits), with operands from the bytes after it:
//   0  a byte (next) on COM1, or on COM2 when bit 3 is set
//   1  time passes: (next) * 20 ms, firing the due timers in order
//   2  a request goes out when the line is idle (in change mode: the address write)
//   3  the dialog opens (line idle) or closes
//   4  an address search goes out on COM1 when the line is idle (normal mode)
//   5  a step the engine must ignore: event id 1228, or code 2
//   6  in normal mode: the read sequencer empties the buffer or ends its cycle
//   7  a stale read reply from slave 1 on COM1, its bytes one by one

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"
#include "monitor/AddressChange.h"
#include "monitor/EngineState.h"
#include "protocol/LineState.h"

namespace {

using vellicor::fuzz::FuzzInput;

constexpr std::uint8_t kSlave = 1;
constexpr std::int64_t kTimeoutMs = TimerTable[TIMER_REPLY_TIMEOUT].periodMs;

class Harness {
  public:
    Harness() {
        KVRSysConnectionInfo& table = tables_.emplace_back();
        table.portNumber = 1;
        table.portOpen = 1;
        table.stations[0].address = kSlave;
        table.stations[0].pollEnabled = 1;
    }

    void Play(FuzzInput& input) {
        while (!input.Empty()) {
            const std::uint8_t op = input.Next();
            switch (op & 7) {
                case 0:
                    Byte(input.Next(), (op & 8) != 0 ? 2 : 1);
                    break;
                case 1:
                    Advance(std::int64_t{input.Next()} * 20);
                    break;
                case 2:
                    SendRequest();
                    break;
                case 3:
                    ToggleDialog();
                    break;
                case 4:
                    // The dialog is modal: no search while it is open.
                    if (lineState_ == LINE_IDLE && !engine_.InChangeMode()) {
                        engine_.SearchSent(1);
                        SetLine(LINE_REQUEST_SENT);
                    }
                    break;
                case 5: {
                    const bool wrongId = (op & 8) != 0;
                    const EngineActions actions = engine_.OnStep(wrongId ? 1228 : STEP_EVENT_ID,
                                                                 wrongId ? LINE_IDLE : 2, Around());
                    FUZZ_CHECK(actions.empty());
                    break;
                }
                case 6:
                    if (!engine_.InChangeMode()) {
                        (op & 8) != 0 ? engine_.EndPollingCycle() : engine_.ClearReceiveBuffer();
                    }
                    break;
                default:
                    for (std::uint8_t b : {0x01, 0x04, 0x08, 0x02, 0x00, 0x01, 0x00, 0x00, 0x64,
                                           0x03, 0xE7, 0x8B, 0x5C}) {
                        Byte(b, 1);
                    }
                    break;
            }
            Check();
        }
    }

  private:
    struct Timer {
        bool running = false;
        std::int64_t dueMs = 0;
    };

    EngineSurroundings Around() const {
        return EngineSurroundings{true, lineState_, nowMs_, kSlave};
    }

    void Byte(std::uint8_t byte, std::int32_t port) {
        const EnginePhase before = engine_.Phase();
        const std::uint8_t lengthBefore = engine_.FrameLength();
        const EngineActions actions = engine_.OnPortByte(byte, port, Around());
        const bool stored = engine_.FrameLength() != static_cast<std::uint8_t>(lengthBefore) ||
                            engine_.Phase() != before;
        if (before == EnginePhase::FrameClosed) {
            FUZZ_CHECK(engine_.FrameLength() == lengthBefore);
            FUZZ_CHECK(engine_.Phase() == EnginePhase::FrameClosed);
        }
        if (stored && (engine_.Phase() == EnginePhase::Receiving ||
                       engine_.Phase() == EnginePhase::Overflowed)) {
            FUZZ_CHECK(!actions.empty());
            FUZZ_CHECK(actions[actions.size() - 1] ==
                       (EngineAction{EngineActionKind::StartTimer, TIMER_FRAME_END}));
        }
        Run(actions);
    }

    void Advance(std::int64_t ms) {
        const std::int64_t target = nowMs_ + ms;
        for (;;) {
            std::optional<std::size_t> next;
            for (std::size_t row = 0; row < timers_.size(); ++row) {
                if (timers_[row].running && timers_[row].dueMs <= target &&
                    (!next || timers_[row].dueMs < timers_[*next].dueMs)) {
                    next = row;
                }
            }
            if (!next) {
                break;
            }
            nowMs_ = timers_[*next].dueMs;
            // A window timer repeats until it is stopped; the engine stops each one first.
            timers_[*next].dueMs += TimerTable[*next].periodMs;
            Run(engine_.OnTimer(TimerTable[*next].timerId, Around()));
            Check();
        }
        nowMs_ = target;
    }

    void SendRequest() {
        if (lineState_ != LINE_IDLE) {
            return;
        }
        if (engine_.InChangeMode()) {
            writeAtMs_ = nowMs_;
            SetLine(LINE_REQUEST_SENT);
            return;
        }
        if (engine_.SelectNextPolledSlot(tables_) == nullptr) {
            engine_.EndPollingCycle();
            return;
        }
        engine_.AdvancePollSlot();
        SetLine(LINE_REQUEST_SENT);
        engine_.ReadRequestSent();
    }

    void ToggleDialog() {
        if (!engine_.InChangeMode()) {
            if (lineState_ == LINE_IDLE) {
                engine_.EnterChangeMode();
                writeAtMs_.reset();
            }
            return;
        }
        // As the main window does when the dialog has closed.
        engine_.LeaveChangeMode();
        engine_.ReturnToIdle();
        SetLine(LINE_IDLE);
        for (Timer& timer : timers_) {
            timer.running = false;
        }
    }

    void SetLine(std::int32_t state) {
        lineState_ = state;
        Run(engine_.OnStep(STEP_EVENT_ID, state, Around()));
    }

    void Run(const EngineActions& actions) {
        FUZZ_CHECK(actions.size() <= EngineActions::kCapacity);
        for (const EngineAction& action : actions) {
            const bool timerAction = action.kind == EngineActionKind::StopTimer ||
                                     action.kind == EngineActionKind::StartTimer ||
                                     action.kind == EngineActionKind::StartTimerFor;
            if (timerAction) {
                FUZZ_CHECK(action.value >= 0 &&
                           static_cast<std::size_t>(action.value) < timers_.size());
            }
            switch (action.kind) {
                case EngineActionKind::StopTimer:
                    timers_[static_cast<std::size_t>(action.value)].running = false;
                    break;
                case EngineActionKind::StartTimer:
                    timers_[static_cast<std::size_t>(action.value)] = {
                        true, nowMs_ + TimerTable[static_cast<std::size_t>(action.value)].periodMs};
                    break;
                case EngineActionKind::StartTimerFor:
                    FUZZ_CHECK(action.ms > 0 && action.ms <= kTimeoutMs);
                    timers_[static_cast<std::size_t>(action.value)] = {true, nowMs_ + action.ms};
                    break;
                case EngineActionKind::SetLineState:
                    SetLine(action.value);
                    break;
                case EngineActionKind::ClearReceiveBuffer:
                    engine_.ClearReceiveBuffer();
                    break;
                default:
                    break;
            }
        }
    }

    void Check() const {
        const EnginePhase phase = engine_.Phase();
        const bool frameOpen = phase == EnginePhase::Receiving || phase == EnginePhase::Overflowed;
        FUZZ_CHECK((phase == EnginePhase::Receiving) == (engine_.FrameLength() != 0) ||
                   phase == EnginePhase::FrameClosed);
        if (frameOpen) {
            FUZZ_CHECK(timers_[TIMER_FRAME_END].running);
        }
        const bool writeWaits =
            engine_.InChangeMode() && writeAtMs_.has_value() && lineState_ == LINE_REQUEST_SENT;
        if (writeWaits && !frameOpen && phase != EnginePhase::FrameClosed) {
            const Timer& timeout = timers_[TIMER_REPLY_TIMEOUT];
            FUZZ_CHECK(timeout.running);
            FUZZ_CHECK(timeout.dueMs <= *writeAtMs_ + kTimeoutMs);
        }
    }

    EngineState engine_;
    StationTableArray tables_;
    std::array<Timer, TimerTable.size()> timers_{};
    std::int32_t lineState_ = LINE_IDLE;
    std::int64_t nowMs_ = 0;
    std::optional<std::int64_t> writeAtMs_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    Harness harness;
    harness.Play(input);
    return 0;
}
