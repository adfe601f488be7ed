/*
 * Turns fuzzer bytes into line, clock and operator events on a testbed, and checks that reading
 * still works after them. Play decodes the script and keeps nothing itself: effects stay in the
 * session, the line and the transmitter's fault settings. ExpectPollingResumes therefore clears
 * those faults before it starts a reading. Frames are compared as hex text, the form in which the
 * log shows them.
 */
#include "fuzz/EngineScript.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "fuzz/FuzzCheck.h"
#include "monitor/CommLog.h"
#include "protocol/LineState.h"
#include "sim/ModbusCrc.h"

namespace vellicor::fuzz {

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Play indexes this with operand % 3, so the table and that divisor must change together.
constexpr unsigned kEngineTimers[] = {1224, 1225, 1226};

// The transmitter model's own CRC: the replies are made as the transmitter makes them.
void AppendCrc(Bytes& frame) {
    // Taken before either byte is appended; the low byte then goes first, as Modbus RTU requires.
    const std::uint16_t crc = vellicor::sim::ModbusCrc(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

// Every byte gives three characters, the trailing space included; the length check on the log
// relies on it.
std::string Hex(const Bytes& bytes) {
    std::string text;
    char pair[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X ", byte);
        text += pair;
    }
    return text;
}

// One character out per UTF-16 unit; ASCII, and so the hex dumps, comes through unchanged.
std::string Narrow(const std::u16string& text) {
    std::string result;
    for (char16_t c : text) {
        result.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return result;
}

}  // namespace

std::string ReadRequestHex(std::uint8_t slave) {
    Bytes frame{slave, 0x04, 0x00, 0x00, 0x00, 0x04};
    AppendCrc(frame);
    return Hex(frame);
}

void EngineScript::Play(FuzzInput& input) {
    auto& session = bed.Session();
    auto& line = bed.Line();
    const testing::VirtualTime start = session.Now();
    for (std::size_t n = 0; n < maxOperations && !input.Empty(); ++n) {
        // Tested only between operations, so the last one may overshoot the limit.
        if (session.Now() - start > maxVirtualTime) {
            break;
        }
        const std::uint8_t op = input.Next();
        switch (op & 7) {
            case 0:
            case 1: {
                const std::uint32_t com = (op & 7) == 0 ? 1 : 2;
                // The upper five bits give 1 to 32 bytes: opcode 0x19 is four bytes on COM2.
                Bytes chunk((op >> 3) + 1);
                for (std::uint8_t& byte : chunk) {
                    byte = input.Next();
                }
                const std::uint8_t timing = input.Next();
                // Bit 0 is the spacing and the rest the delay: 7 means after 3 ms, 1 ms apart.
                line.InjectAt(com, session.Now() + std::chrono::milliseconds(timing >> 1),
                              std::move(chunk), std::chrono::milliseconds(timing & 1));
                break;
            }
            case 2:
                advance(std::chrono::milliseconds(40 * input.Next()));
                break;
            case 3: {
                const std::uint8_t which = input.Next();
                const auto due = session.TimerDue(bed.Dlg(), kEngineTimers[which % 3]);
                // A timer that is not set or already due is skipped, so time never moves
                // backwards.
                if (due && *due > session.Now()) {
                    // Operand 4 picks 1225 (4 % 3 = 1) and, with bit 2 set, stops 1 ms short.
                    advance(*due - session.Now() - std::chrono::milliseconds((which >> 2) & 1));
                }
                break;
            }
            case 4: {
                const std::uint8_t bits = input.Next();
                auto& faults = line.Transmitter(1).Config().faults;
                faults.silent = bits & 1;
                faults.badCrc = bits & 2;
                faults.exceptionCode.reset();
                if (bits & 4) {
                    faults.exceptionCode = 2;
                }
                // Bit 3 enables the split: 0x38 splits after 3 with a 300 ms pause.
                faults.splitAfter = (bits & 8) ? (bits >> 4) : 0;
                faults.splitPause = std::chrono::milliseconds(100 * (bits >> 4));
                break;
            }
            case 5: {
                // Uses the address held now; a change before arrival leaves the reply with the old
                // one.
                Bytes reply{line.Transmitter(1).Address(), 0x04, 0x08};
                for (int i = 0; i < 8; ++i) {
                    reply.push_back(input.Next());
                }
                AppendCrc(reply);
                line.InjectAt(1, session.Now() + std::chrono::milliseconds(input.Next()),
                              std::move(reply));
                break;
            }
            default:
                operatorAction(op, input);
                break;
        }
    }
}

void ExpectPollingResumes(testing::MonitorTestbed& bed) {
    auto& session = bed.Session();
    auto& transmitter = bed.Line().Transmitter(1);
    transmitter.Config().faults = {};
    // Injected chunks and split replies still on their way pass first.
    session.Advance(2s);
    // An address change the transmitter carried out counts even if the dialog had gone.
    const std::uint8_t slave = transmitter.Address();
    // The operator stops the reading (the port list is locked while it runs) and comes back
    // to COM1.
    FUZZ_CHECK(bed.StopReading());
    if (bed.App().stationTables[0].portOpen != 1) {
        FUZZ_CHECK(bed.OpenPort(0));
    }
    FUZZ_CHECK(LineState == LINE_IDLE);
    // Writes made by the script are left out of the comparison below.
    const std::size_t writesBefore = bed.Line().WritesOn(1).size();
    const std::string digits = std::to_string(slave);
    FUZZ_CHECK(bed.StartReading(std::u16string(digits.begin(), digits.end())));
    session.Advance(20s);

    // A healthy transmitter answers in milliseconds: a cycle every 4 s.
    const auto writes = bed.Line().WritesOn(1);
    // 20 s at one cycle per 4 s gives five requests.
    FUZZ_CHECK(writes.size() >= writesBefore + 5);
    for (std::size_t i = writesBefore; i < writes.size(); ++i) {
        FUZZ_CHECK(Hex(writes[i].bytes) == ReadRequestHex(slave));
    }
    // The newest block of the log: this request, then its reply, accepted (no error line).
    const std::string log = Narrow(bed.LogText());
    const std::string tail = "\n Tx: " + ReadRequestHex(slave) + "\n Rx:";
    const std::size_t at = log.rfind(tail);
    FUZZ_CHECK(at != std::string::npos);
    const std::string rx = log.substr(at + tail.size());
    // Header 3, data 8 and CRC 2 make 13 bytes, so 39 characters and the newline; any further log
    // line would fail this.
    FUZZ_CHECK(rx.size() == 13 * 3 + 1 && rx.back() == '\n');
    FUZZ_CHECK(rx.compare(0, 9, Hex({slave, 0x04, 0x08})) == 0);
}

void RunGuarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "the headless session gave up: %s\n", failure.what());
        std::abort();
    }
}

}  // namespace vellicor::fuzz
