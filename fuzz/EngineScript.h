// What the engine fuzzers do to the main window on the headless backend: an input read as a
// script of line and operator events, played on the virtual clock, and the check afterwards
// that a healthy transmitter is polled again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "fuzz/FuzzInput.h"
#include "tests/support/MonitorTestbed.h"

namespace vellicor::fuzz {

// Operations, one opcode byte (low 3 bits) and operands each:
//   0  a chunk of (opcode >> 3) + 1 bytes on COM1, after next * 1 ms, all at once or 1 ms apart
//   1  the same on COM2
//   2  time passes: next * 40 ms
//   3  time passes up to an engine timer's expiry (1224, 1225, 1226), or 1 ms short of it
//   4  the transmitter's faults (silent, bad CRC, exception, split reply)
//   5  a valid read reply from the slave, CRC included, on COM1 after next * 1 ms
//   6, 7  the caller's own: `operatorAction(opcode, input)`
// A script has at most `maxOperations` operations and ends once `maxVirtualTime` has passed;
// time passes only through `advance`.
struct EngineScript {
    testing::MonitorTestbed& bed;
    std::function<void(std::chrono::milliseconds)> advance;
    std::function<void(std::uint8_t, FuzzInput&)> operatorAction;
    std::size_t maxOperations = 48;
    testing::VirtualTime maxVirtualTime = std::chrono::seconds(60);

    void Play(FuzzInput& input);
};

// The frame of the transmitter's four values as the monitor asks for them from slave `slave`.
std::string ReadRequestHex(std::uint8_t slave);

// Clears the transmitter's faults, lets stray bytes pass, and starts reading on COM1 (opening it
// when needed) at the address the transmitter has by then; then checks that the line carries the
// read requests every cycle and that the newest record of the log is an accepted reply. Aborts
// otherwise.
void ExpectPollingResumes(testing::MonitorTestbed& bed);

// Runs `body`; a ScriptFailure of the headless backend (a worker that never went quiet, a
// dialog left open) is reported and aborts.
void RunGuarded(const std::function<void()>& body);

}  // namespace vellicor::fuzz
