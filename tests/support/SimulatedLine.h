#pragma once
// The simulated RS-485 line of the behaviour tests. It installs the serial layer's fake comm
// device, so that every CSerialPort opened while it lives runs its real monitoring thread
// against it, and it drives the line from the headless session's virtual clock:
//
//   - a frame a port thread writes is recorded (bytes, COM number, virtual time) and handed to
//     the transmitter model attached to that COM port, if any, as arriving when its last byte
//     has gone out at 9600 baud;
//   - the model's reply bytes become readable on the port at their virtual times (rounded up to
//     the millisecond), so the window handles each byte at its exact moment;
//   - bytes can be injected on any port at chosen times: another slave's answer, a burst of
//     noise, bytes on a second port.
//
//     platform::headless::Session session;
//     vellicor::testing::SimulatedLine line(session);
//     auto& transmitter = line.AttachTransmitter(1);       // COM1, slave address 1
//     transmitter.Config().inputRegisters = {512, 256, 100, 999};
//     line.AddPort(2);                                     // COM2: openable, nothing answers
//     ... open COM1, press the read button ...
//     line.Writes()[0].bytes == {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9}
//     line.InjectAt(2, session.Now() + 5ms, {0x01});      // a byte on COM2, 5 ms from now
//     line.InjectAt(1, t, std::vector<std::uint8_t>(300, 0x01));  // a 300-byte burst at t
//
// The model and the records are touched on the session's (UI) thread only, except that a write
// is recorded on the port thread that makes it; every accessor is safe from the UI thread. Faults
// of the transmitter are its own options (TransmitterModel::Config().faults, replyDelay); faults
// of the device (open failures, unplugging) are the fake line's (Port(n)).

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/headless/Session.h"
#include "serial/testing/FakeCommDevice.h"
#include "sim/TransmitterModel.h"

namespace vellicor::testing {

using platform::headless::VirtualTime;

// A frame a port wrote on the line.
struct LineWrite {
    std::uint32_t port = 0;  // COM number
    VirtualTime at{0};       // virtual time of the write
    std::vector<std::uint8_t> bytes;

    friend bool operator==(const LineWrite&, const LineWrite&) = default;
};

// A byte that became readable on a port, from its transmitter or injected.
struct LineDelivery {
    std::uint32_t port = 0;
    VirtualTime at{0};
    std::uint8_t byte = 0;
};

class SimulatedLine {
  public:
    // Installs the fake comm device for every port opened from now on.
    explicit SimulatedLine(platform::headless::Session& session);
    // Restores the machine's devices. Destroy ports with running threads first.
    ~SimulatedLine();
    SimulatedLine(const SimulatedLine&) = delete;
    SimulatedLine& operator=(const SimulatedLine&) = delete;

    // Makes COM n exist (a port can open it); frames written there are recorded, nothing answers
    // unless a transmitter is attached. Returns the fake device, for its failure injection.
    serial::testing::FakeLine& AddPort(std::uint32_t com);
    serial::testing::FakeLine& Port(std::uint32_t com) { return AddPort(com); }

    // Puts a transmitter model on COM n (adding the port); it answers every frame written there.
    sim::TransmitterModel& AttachTransmitter(std::uint32_t com, sim::TransmitterConfig config = {});
    // The transmitter of COM n; change its Config() between session steps, from the test.
    sim::TransmitterModel& Transmitter(std::uint32_t com);

    // Bytes that arrive on COM n at virtual time `at`: all at once, or one every `spacing`.
    void InjectAt(std::uint32_t com, VirtualTime at, std::vector<std::uint8_t> bytes,
                  std::chrono::milliseconds spacing = std::chrono::milliseconds(0));

    // From now on a port thread's pauses before it hands bytes over last their time on the
    // virtual clock, as on a real line (bytes and timers due meanwhile come first); otherwise
    // they end at once, and a reply's bytes reach the window as they become readable.
    void LetPortThreadsPause();

    // Every frame written, on all ports, in the order written.
    std::vector<LineWrite> Writes() const;
    std::vector<LineWrite> WritesOn(std::uint32_t com) const;
    // Every byte made readable, in order.
    std::vector<LineDelivery> Deliveries() const;
    // When the last byte so far became readable on COM n.
    std::optional<VirtualTime> LastDeliveryOn(std::uint32_t com) const;
    // Hands over the writes and deliveries recorded so far and forgets them (and the fake
    // devices' record of written frames), so that a long run keeps its records bounded.
    std::pair<std::vector<LineWrite>, std::vector<LineDelivery>> TakeRecords();

    serial::testing::FakeCommBackend& Comm() { return comm_; }

  private:
    struct State;
    struct Station;

    void OnFrameWritten(std::uint32_t com, const std::vector<std::uint8_t>& frame);

    platform::headless::Session& session_;
    serial::testing::ScopedFakeComm comm_;
    std::shared_ptr<State> state_;
};

}  // namespace vellicor::testing
