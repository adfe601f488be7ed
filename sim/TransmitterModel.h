// The simulated density transmitter: a Modbus RTU slave as pure logic on a clock it is told.
//
// Request bytes go in with the time they arrived; the model frames them itself (a complete request
// is recognised by its length as it arrives, anything else ends after 3.5 character times of
// silence) and queues the reply bytes, each with the time at which it has fully arrived at the
// master: the reply delay after the request's last byte, then one character time per byte at
// 9600 8N1, plus a split pause if that fault is on. Nothing here sleeps or reads a clock, and
// nothing locks: one line drives a model from one thread at a time.
//
//   TransmitterModel model;                           // address 1, default values
//   model.OnBytes(t, request);                        // the master's frame, written at t
//   while (auto next = model.PeekReplyByte()) {       // what the line will deliver, and when
//       deliverAt(next->due, next->value);
//       model.PopReplyByte(next->due);
//   }
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "sim/LineTiming.h"
#include "sim/TransmitterConfig.h"

namespace vellicor::sim {

struct TimedByte {
    SimTime due;  // the byte has fully arrived at the master at this time
    std::uint8_t value;

    friend bool operator==(const TimedByte&, const TimedByte&) = default;
};

// What became of a received frame.
enum class RequestOutcome {
    kAnswered,      // a normal reply is queued
    kException,     // an exception reply is queued
    kBroadcast,     // sent to address 0 and carried out without a reply
    kOtherAddress,  // for another slave: ignored
    kBadFrame,      // wrong CRC, wrong length or too long: ignored
    kSilent,        // the silent fault is on: ignored
};

struct FrameEvent {
    enum class Kind { kRequest, kReply };
    Kind kind;
    // Request: when its last byte arrived (or when silence ended it). Reply: when its first byte
    // is due at the master.
    SimTime time;
    std::span<const std::uint8_t> bytes;  // valid during the call only
    RequestOutcome outcome;               // of the request this event belongs to
};

class TransmitterModel {
  public:
    using Observer = std::function<void(const FrameEvent&)>;

    static constexpr std::size_t kMaxFrame = 256;
    static constexpr std::size_t kReplyQueueCapacity = 1024;

    explicit TransmitterModel(TransmitterConfig config = {});

    // Bytes that arrived at `time`, in order. Times must not go backwards (an earlier time is
    // taken as the latest one seen).
    void OnBytes(SimTime time, std::span<const std::uint8_t> bytes);
    void OnByte(SimTime time, std::uint8_t byte);

    // Time has passed without a further byte: a partial frame silent for 3.5 character times is
    // ended (and answered if it is a valid frame of another length, e.g. an unknown function).
    void AdvanceTo(SimTime time);

    // The next time at which the model has something to do: a reply byte falls due or a partial
    // frame is ended by silence. None when it is idle.
    std::optional<SimTime> NextDeadline() const;

    // The next reply byte, due or not.
    std::optional<TimedByte> PeekReplyByte() const;
    // The next reply byte if it is due at `now` (advancing to `now` first), else none.
    std::optional<std::uint8_t> PopReplyByte(SimTime now);
    std::size_t PendingReplyBytes() const { return queuedCount_; }

    // The slave address it answers at now (function 6 on 0x6600 changes it).
    std::uint8_t Address() const { return config_.address; }
    // The raw input registers 0 to 3 as a reply at `time` would carry them.
    std::array<std::uint16_t, kInputRegisterCount> InputRegistersAt(SimTime time) const;

    // The settings, changeable at any time (e.g. switch a fault on in the middle of a test).
    TransmitterConfig& Config() { return config_; }
    const TransmitterConfig& Config() const { return config_; }

    // Called for every frame received and every reply queued.
    void SetObserver(Observer observer) { observer_ = std::move(observer); }

  private:
    void CloseFrame(SimTime time);
    // Number of bytes the request in the buffer will have, 0 while it cannot be told yet.
    std::size_t ExpectedLength() const;
    void Handle(SimTime time, std::span<const std::uint8_t> frame);
    // Builds the reply PDU (function code onwards) into reply_; returns its length. Applies a
    // function 6 address change to `newAddress`.
    std::size_t Answer(SimTime time, std::span<const std::uint8_t> frame,
                       std::optional<std::uint8_t>& newAddress);
    std::size_t ExceptionPdu(std::uint8_t function, std::uint8_t code);
    void QueueReply(SimTime requestEnd, std::size_t length, RequestOutcome outcome);
    void Notify(FrameEvent::Kind kind, SimTime time, std::span<const std::uint8_t> bytes,
                RequestOutcome outcome);

    TransmitterConfig config_;
    Observer observer_;

    std::array<std::uint8_t, kMaxFrame> rx_{};
    std::size_t rxLength_ = 0;
    bool rxOverflow_ = false;
    SimTime lastByteTime_{0};
    SimTime now_{0};

    std::array<std::uint8_t, kMaxFrame> reply_{};

    std::array<TimedByte, kReplyQueueCapacity> queue_{};
    std::size_t queueHead_ = 0;
    std::size_t queuedCount_ = 0;
};

}  // namespace vellicor::sim
