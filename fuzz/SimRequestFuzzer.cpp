// The simulated transmitter's request parser on any byte stream, at any timing, with its faults
// switched on and off: every reply it queues is a well-formed answer to the request it heard,
// and the bytes the line takes out are exactly the replies queued, in order and on time.
//
// Input: a sequence of operations, each one opcode byte (low 3 bits) and its operands:
//   0-2  raw bytes: (opcode >> 3) + 1 bytes, arriving gap * 10 us apart (gap: the next byte)
//   3    a request with a correct CRC: address, function, four parameter bytes
//   4    time passes: next byte * 1 ms
//   5    faults: next byte's bits (silent, bad CRC, exception, split, another reply address)
//   6    the master takes every reply byte that is due
//   7    the delay before a reply: next byte * 1 ms

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"
#include "sim/ModbusCrc.h"
#include "sim/TransmitterModel.h"

namespace {

using vellicor::sim::FrameEvent;
using vellicor::sim::ModbusCrc;
using vellicor::sim::RequestOutcome;
using vellicor::sim::SimTime;
using vellicor::sim::TransmitterModel;

using vellicor::fuzz::FuzzInput;

struct Checker {
    explicit Checker(TransmitterModel& m) : model(m) {}
    TransmitterModel& model;
    std::deque<std::uint8_t> expectedOnLine;
    std::vector<std::uint8_t> lastRequest;
    RequestOutcome lastOutcome = RequestOutcome::kBadFrame;
    SimTime lastDue{0};

    void OnEvent(const FrameEvent& event) {
        if (event.kind == FrameEvent::Kind::kRequest) {
            lastRequest.assign(event.bytes.begin(), event.bytes.end());
            lastOutcome = event.outcome;
            return;
        }
        // A reply belongs to the request just heard, which was answered.
        FUZZ_CHECK(event.outcome == lastOutcome);
        FUZZ_CHECK(event.outcome == RequestOutcome::kAnswered ||
                   event.outcome == RequestOutcome::kException);
        // Only the address search, a read of the address register, is answered at address 0.
        FUZZ_CHECK(lastRequest.size() >= 4 && (lastRequest[0] != 0 || lastRequest[1] == 3));
        FUZZ_CHECK(event.bytes.size() >= 5 && event.bytes.size() <= TransmitterModel::kMaxFrame);
        const auto& faults = model.Config().faults;
        FUZZ_CHECK((ModbusCrc(event.bytes) == 0) == !faults.badCrc);
        // An address change still answers from the address the request went to; the search
        // is answered from the transmitter's own.
        const std::uint8_t from = lastRequest[0] != 0 ? lastRequest[0] : model.Address();
        FUZZ_CHECK(event.bytes[0] == faults.replyAddress.value_or(from));
        if (event.outcome == RequestOutcome::kException) {
            FUZZ_CHECK(event.bytes.size() == 5 && event.bytes[1] == (lastRequest[1] | 0x80));
        } else {
            FUZZ_CHECK(event.bytes[1] == lastRequest[1]);
            if (lastRequest[1] == 6) {  // the echo
                for (std::size_t i = 1; i < 6; ++i) {
                    FUZZ_CHECK(event.bytes[i] == lastRequest[i]);
                }
            } else {  // a read: byte count, then the words
                FUZZ_CHECK(event.bytes[2] + 5u == event.bytes.size());
            }
        }
        expectedOnLine.insert(expectedOnLine.end(), event.bytes.begin(), event.bytes.end());
        FUZZ_CHECK(model.PendingReplyBytes() <= TransmitterModel::kReplyQueueCapacity);
    }

    void TakeDue(SimTime now) {
        model.AdvanceTo(now);
        while (auto next = model.PeekReplyByte()) {
            if (next->due > now) {
                FUZZ_CHECK(!model.PopReplyByte(now));
                break;
            }
            FUZZ_CHECK(next->due >= lastDue);
            lastDue = next->due;
            const auto byte = model.PopReplyByte(now);
            FUZZ_CHECK(byte && *byte == next->value);
            FUZZ_CHECK(!expectedOnLine.empty() && expectedOnLine.front() == *byte);
            expectedOnLine.pop_front();
        }
        FUZZ_CHECK(expectedOnLine.size() == model.PendingReplyBytes());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    TransmitterModel model;
    Checker checker(model);
    model.SetObserver([&checker](const FrameEvent& event) { checker.OnEvent(event); });
    SimTime now{0};
    // Once told the time, the model has no partial frame left that silence should have ended:
    // what is overdue is reply bytes the master has not taken.
    auto nothingOverdueButReplies = [&] {
        const auto deadline = model.NextDeadline();
        FUZZ_CHECK(!deadline || *deadline > now ||
                   (model.PeekReplyByte() && model.PeekReplyByte()->due == *deadline));
    };

    while (!in.Empty()) {
        const std::uint8_t op = in.Next();
        switch (op & 7) {
            case 0:
            case 1:
            case 2: {
                const int count = (op >> 3) + 1;
                for (int i = 0; i < count && !in.Empty(); ++i) {
                    now += SimTime(10 * in.Next());
                    model.OnByte(now, in.Next());
                }
                break;
            }
            case 3: {
                std::vector<std::uint8_t> frame;
                for (int i = 0; i < 6; ++i) {
                    frame.push_back(in.Next());
                }
                const std::uint16_t crc = ModbusCrc(frame);
                frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
                frame.push_back(static_cast<std::uint8_t>(crc >> 8));
                model.OnBytes(now, frame);
                break;
            }
            case 4:
                now += SimTime(1000 * in.Next());
                model.AdvanceTo(now);
                nothingOverdueButReplies();
                break;
            case 5: {
                const std::uint8_t bits = in.Next();
                auto& faults = model.Config().faults;
                faults.silent = bits & 1;
                faults.badCrc = bits & 2;
                faults.exceptionCode.reset();
                if (bits & 4) {
                    faults.exceptionCode = static_cast<std::uint8_t>(bits >> 5);
                }
                faults.splitAfter = (bits & 8) ? (bits >> 4) : 0;
                faults.splitPause = SimTime(2000 * (bits >> 5));
                faults.replyAddress.reset();
                if (bits & 16) {
                    faults.replyAddress = static_cast<std::uint8_t>(bits ^ 0x5A);
                }
                break;
            }
            case 6:
                checker.TakeDue(now);
                break;
            case 7:
                model.Config().replyDelay = SimTime(1000 * in.Next());
                break;
        }
    }
    // Everything queued comes out, in order, once its time has come.
    now += SimTime(3'600'000'000);
    checker.TakeDue(now);
    FUZZ_CHECK(model.PendingReplyBytes() == 0 && checker.expectedOnLine.empty());
    return 0;
}
