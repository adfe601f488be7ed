/*
 * Turns timed request bytes into timed reply bytes for one Modbus slave, without ever waiting.
 * Bytes collect in rx_ until the length implied by the function code is reached or silence ends
 * the frame. CloseFrame then hands it to Handle, which filters it, has Answer build the reply in
 * reply_ and lets QueueReply stamp each byte into the ring queue_, from which PopReplyByte takes
 * them. OnByte and PopReplyByte first move now_ forward through AdvanceTo. Silence is noticed only
 * when time is advanced, so callers must keep doing that, with NextDeadline as their guide.
 */
#include "sim/TransmitterModel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "sim/ModbusCrc.h"

namespace vellicor::sim {
namespace {

constexpr std::uint8_t kReadHoldingRegisters = 3;
constexpr std::uint8_t kReadInputRegisters = 4;
constexpr std::uint8_t kWriteSingleRegister = 6;
// Functions 15 and 16 are known only for their frame length, so that such a request ends with its
// last byte; Answer refuses both as illegal functions.
constexpr std::uint8_t kWriteMultipleCoils = 15;
constexpr std::uint8_t kWriteMultipleRegisters = 16;
constexpr std::uint8_t kExceptionFlag = 0x80;
// The Modbus limit of registers in one read.
constexpr std::uint16_t kMaxReadCount = 125;

std::uint16_t Word(std::span<const std::uint8_t> frame, std::size_t at) {
    return static_cast<std::uint16_t>((frame[at] << 8) | frame[at + 1]);
}

// Scales the phase to x in 0 .. 4a and folds it into three straight pieces. With amplitude 200, a
// quarter period gives x = 200 and offset 200, half gives 400 and 0, three quarters gives 600 and
// -200. Multiplying before dividing keeps the integer steps fine, and raising the period to at
// least 1 avoids a division by zero.
std::int64_t TriangleOffset(const Drift& drift, SimTime time) {
    const std::int64_t period = std::max<std::int64_t>(drift.period.count(), 1);
    std::int64_t phase = time.count() % period;
    if (phase < 0) {
        phase += period;
    }
    const std::int64_t a = drift.amplitude;
    const std::int64_t x = phase * 4 * a / period;  // 0 .. 4a over one period
    if (x <= a) {
        return x;
    }
    if (x <= 3 * a) {
        return 2 * a - x;
    }
    return x - 4 * a;
}

// The loss is linear in the set value, not compounded, and counts from time 0: at 10 percent per
// day, 3850 reads 3465 after one day. The floor at 0 matters from the tenth day on, when the
// remaining share would turn negative.
std::uint16_t AfterLeak(std::uint16_t value, const Leak& leak, SimTime time) {
    constexpr double kMicrosecondsPerDay = 86'400'000'000.0;
    const double left =
        1.0 - leak.percentPerDay / 100.0 * static_cast<double>(time.count()) / kMicrosecondsPerDay;
    return static_cast<std::uint16_t>(std::lround(value * std::max(left, 0.0)));
}

}  // namespace

TransmitterModel::TransmitterModel(TransmitterConfig config) : config_(config) {}

void TransmitterModel::OnBytes(SimTime time, std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
        OnByte(time, byte);
    }
}

void TransmitterModel::OnByte(SimTime time, std::uint8_t byte) {
    // Must come before the byte is stored: if the gap since the previous byte was long enough, the
    // old frame is closed here and this byte starts a new one.
    AdvanceTo(time);
    if (rxLength_ < rx_.size()) {
        rx_[rxLength_++] = byte;
    } else {
        // Excess bytes are dropped but still renew lastByteTime_, so an overlong frame stays open
        // until the line falls silent and is then reported once as bad.
        rxOverflow_ = true;
    }
    lastByteTime_ = now_;
    const std::size_t expected = ExpectedLength();
    if (!rxOverflow_ && expected != 0 && rxLength_ == expected) {
        CloseFrame(now_);
    }
}

void TransmitterModel::AdvanceTo(SimTime time) {
    now_ = std::max(now_, time);
    if (rxLength_ > 0 && now_ - lastByteTime_ >= kFrameSilence) {
        // Closed at the moment the silence was complete, not at now_, so reply times do not depend
        // on how often the caller advances the clock.
        CloseFrame(lastByteTime_ + kFrameSilence);
    }
}

std::optional<SimTime> TransmitterModel::NextDeadline() const {
    std::optional<SimTime> deadline;
    if (queuedCount_ > 0) {
        deadline = queue_[queueHead_].due;
    }
    if (rxLength_ > 0) {
        const SimTime silenceEnd = lastByteTime_ + kFrameSilence;
        deadline = deadline ? std::min(*deadline, silenceEnd) : silenceEnd;
    }
    return deadline;
}

std::optional<TimedByte> TransmitterModel::PeekReplyByte() const {
    if (queuedCount_ == 0) {
        return std::nullopt;
    }
    return queue_[queueHead_];
}

std::optional<std::uint8_t> TransmitterModel::PopReplyByte(SimTime now) {
    // Advancing may end a partial frame and queue its reply, so the queue is looked at only
    // afterwards.
    AdvanceTo(now);
    if (queuedCount_ == 0 || queue_[queueHead_].due > now_) {
        return std::nullopt;
    }
    const std::uint8_t value = queue_[queueHead_].value;
    queueHead_ = (queueHead_ + 1) % queue_.size();
    --queuedCount_;
    return value;
}

std::array<std::uint16_t, kInputRegisterCount> TransmitterModel::InputRegistersAt(
    SimTime time) const {
    std::array<std::uint16_t, kInputRegisterCount> values = config_.inputRegisters;
    if (config_.leak.percentPerDay > 0) {
        for (std::size_t reg : {kDensityRegister, kP20Register}) {
            values[reg] = AfterLeak(values[reg], config_.leak, time);
        }
    }
    if (config_.drift.enabled) {
        const std::int64_t offset = TriangleOffset(config_.drift, time);
        for (std::uint16_t& value : values) {
            // The cast wraps modulo 65536: a value of 100 with offset -200 becomes 65436.
            value = static_cast<std::uint16_t>(value + offset);
        }
    }
    return values;
}

std::size_t TransmitterModel::ExpectedLength() const {
    if (rxLength_ < 2) {
        return 0;
    }
    const std::uint8_t function = rx_[1];
    // Functions 1 to 6 share this length, though Answer carries out only 3, 4 and 6.
    if (function >= 1 && function <= kWriteSingleRegister) {
        return 8;  // address, function, two words, CRC
    }
    if (function == kWriteMultipleCoils || function == kWriteMultipleRegisters) {
        // The seventh byte counts the data bytes; seven bytes stand before the data and two CRC
        // bytes after it. Two registers make a count of 4 and a frame of 13 bytes.
        return rxLength_ < 7 ? 0 : 9 + std::size_t{rx_[6]};
    }
    return 0;  // unknown layout: silence ends it
}

void TransmitterModel::CloseFrame(SimTime time) {
    const std::span<const std::uint8_t> frame(rx_.data(), rxLength_);
    if (rxOverflow_) {
        Notify(FrameEvent::Kind::kRequest, time, frame, RequestOutcome::kBadFrame);
    } else {
        Handle(time, frame);
    }
    // Reset only now, because the frame handed to Handle and the observer is a view into rx_, and
    // Handle calls ExpectedLength, which reads rxLength_.
    rxLength_ = 0;
    rxOverflow_ = false;
}

void TransmitterModel::Handle(SimTime time, std::span<const std::uint8_t> frame) {
    auto ignore = [&](RequestOutcome outcome) {
        Notify(FrameEvent::Kind::kRequest, time, frame, outcome);
    };
    if (config_.faults.silent) {
        ignore(RequestOutcome::kSilent);
        return;
    }
    const std::size_t expected = ExpectedLength();
    // A CRC run over a frame including its own CRC, low byte first, gives 0 when intact. The
    // address is compared only after this, since a damaged frame may carry a damaged address.
    if (frame.size() < 4 || ModbusCrc(frame) != 0 || (expected != 0 && frame.size() != expected)) {
        ignore(RequestOutcome::kBadFrame);
        return;
    }
    if (frame[0] != 0 && frame[0] != config_.address) {
        ignore(RequestOutcome::kOtherAddress);
        return;
    }

    std::optional<std::uint8_t> newAddress;
    std::size_t pduLength = Answer(time, frame, newAddress);
    // A broadcast without a reply has length 0 and skips this, so a broadcast address change takes
    // effect even with the exception fault on.
    if (pduLength > 0 && config_.faults.exceptionCode) {
        // A device that refuses does not carry the request out either.
        pduLength = ExceptionPdu(frame[1], *config_.faults.exceptionCode);
        newAddress.reset();
    }
    RequestOutcome outcome = RequestOutcome::kAnswered;
    if (pduLength == 0) {
        outcome = RequestOutcome::kBroadcast;
    } else if (reply_[1] & kExceptionFlag) {
        outcome = RequestOutcome::kException;
    }
    Notify(FrameEvent::Kind::kRequest, time, frame, outcome);
    QueueReply(time, pduLength, outcome);
    // The echo of an address change still comes from the old address.
    if (newAddress) {
        config_.address = *newAddress;
    }
}

std::size_t TransmitterModel::Answer(SimTime time, std::span<const std::uint8_t> frame,
                                     std::optional<std::uint8_t>& newAddress) {
    // Address 0 is the broadcast address; Modbus sends no reply to it, exceptions included. The
    // one exception is the address search, a read of the address register sent to address 0.
    const bool broadcast = frame[0] == 0;
    auto refuse = [&](std::uint8_t code) -> std::size_t {
        return broadcast ? 0 : ExceptionPdu(frame[1], code);
    };
    const std::uint8_t function = frame[1];
    const std::uint16_t reg = Word(frame, 2);
    const std::uint16_t word = Word(frame, 4);

    switch (function) {
        case kReadInputRegisters: {
            if (word < 1 || word > kMaxReadCount) {
                return refuse(kIllegalDataValue);
            }
            // Reading 2 registers from register 2 ends exactly at 4 and passes; 2 from register 3
            // gives 5 and is refused.
            if (std::size_t{reg} + word > kInputRegisterCount) {
                return refuse(kIllegalDataAddress);
            }
            if (broadcast) {
                return 0;
            }
            const auto values = InputRegistersAt(time);
            reply_[1] = function;
            reply_[2] = static_cast<std::uint8_t>(2 * word);
            for (std::size_t i = 0; i < word; ++i) {
                reply_[3 + 2 * i] = static_cast<std::uint8_t>(values[reg + i] >> 8);
                reply_[4 + 2 * i] = static_cast<std::uint8_t>(values[reg + i] & 0xFF);
            }
            return 2 + 2 * std::size_t{word};
        }
        case kReadHoldingRegisters:
            if (word < 1 || word > kMaxReadCount) {
                return refuse(kIllegalDataValue);
            }
            if (reg != kAddressRegister || word != 1) {
                return refuse(kIllegalDataAddress);
            }
            // No broadcast check here: this is the address search, and the reply carries the real
            // address both as sender and as data.
            reply_[1] = function;
            reply_[2] = 2;
            reply_[3] = 0;
            reply_[4] = config_.address;
            return 4;
        case kWriteSingleRegister:
            if (reg != kAddressRegister) {
                return refuse(kIllegalDataAddress);
            }
            if (word < kLowestSlaveAddress || word > kHighestSlaveAddress) {
                return refuse(kIllegalDataValue);
            }
            newAddress = static_cast<std::uint8_t>(word);
            if (broadcast) {
                return 0;
            }
            // The reply to a write repeats function, register and value, bytes 1 to 5 of the
            // request.
            std::copy(frame.begin() + 1, frame.begin() + 6, reply_.begin() + 1);
            return 5;
        default:
            return refuse(kIllegalFunction);
    }
}

std::size_t TransmitterModel::ExceptionPdu(std::uint8_t function, std::uint8_t code) {
    // Setting the top bit marks a refusal: function 4 comes back as 0x84. This overwrites whatever
    // Answer had already put into reply_.
    reply_[1] = static_cast<std::uint8_t>(function | kExceptionFlag);
    reply_[2] = code;
    return 2;
}

void TransmitterModel::QueueReply(SimTime requestEnd, std::size_t pduLength,
                                  RequestOutcome outcome) {
    if (pduLength == 0) {
        return;
    }
    // Set before the CRC is computed, so a reply with a foreign address still has a matching CRC
    // unless badCrc is on too.
    reply_[0] = config_.faults.replyAddress.value_or(config_.address);
    std::size_t length = 1 + pduLength;
    std::uint16_t crc = ModbusCrc(std::span<const std::uint8_t>(reply_.data(), length));
    if (config_.faults.badCrc) {
        crc ^= 0xFFFF;
    }
    reply_[length++] = static_cast<std::uint8_t>(crc & 0xFF);
    reply_[length++] = static_cast<std::uint8_t>(crc >> 8);

    // A master that never takes its replies would fill the queue; later replies are then lost,
    // as on a line nobody listens to.
    if (queuedCount_ + length > queue_.size()) {
        return;
    }
    SimTime start = requestEnd + config_.replyDelay;
    if (queuedCount_ > 0) {
        // One line: this reply follows the one still going out.
        const TimedByte& last = queue_[(queueHead_ + queuedCount_ - 1) % queue_.size()];
        start = std::max(start, last.due);
    }
    const Faults& faults = config_.faults;
    for (std::size_t i = 0; i < length; ++i) {
        SimTime due = start + CharacterTimes(static_cast<std::int64_t>(i) + 1);
        // Every byte from index splitAfter on is moved by the same pause, which makes a single
        // gap: with splitAfter 3, bytes 0 to 2 keep their times and the rest come later.
        if (faults.splitAfter > 0 && i >= faults.splitAfter) {
            due += faults.splitPause;
        }
        queue_[(queueHead_ + queuedCount_) % queue_.size()] = TimedByte{due, reply_[i]};
        ++queuedCount_;
    }
    Notify(FrameEvent::Kind::kReply, start + CharacterTimes(1),
           std::span<const std::uint8_t>(reply_.data(), length), outcome);
}

void TransmitterModel::Notify(FrameEvent::Kind kind, SimTime time,
                              std::span<const std::uint8_t> bytes, RequestOutcome outcome) {
    if (observer_) {
        observer_(FrameEvent{kind, time, bytes, outcome});
    }
}

}  // namespace vellicor::sim
