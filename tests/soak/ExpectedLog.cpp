/*
 * Each exchange is first judged from its reply alone, and that verdict decides both whether the
 * reply's bytes are shown and which error line ends the block. The text is composed as ASCII and
 * widened to UTF-16LE as the last step.
 */
#include "tests/soak/ExpectedLog.h"

#include <cstdio>

#include "sim/ModbusCrc.h"

namespace vellicor::testing {

Verdict Judge(const std::vector<std::uint8_t>& reply) {
    if (reply.size() < 2 || reply[1] != 0x04) {
        return Verdict::kNoResponse;
    }
    // A CRC taken over a frame that includes its own CRC comes out 0. The byte count excludes
    // address, function, count and two CRC bytes, so 8 data bytes make a 13-byte reply.
    const bool wellFormed =
        reply.size() >= 5 && vellicor::sim::ModbusCrc(reply) == 0 && reply[2] + 5u == reply.size();
    return wellFormed ? Verdict::kAccepted : Verdict::kRejected;
}

std::string FrameHex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    // Two digits, a blank and the terminating null.
    char pair[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X ", byte);
        text += pair;
    }
    return text;
}

std::string Utf16Le(const std::string& ascii) {
    std::string bytes;
    bytes.reserve(ascii.size() * 2);
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

std::string ExpectedBlock(int number, const Exchange& exchange) {
    const Verdict verdict = Judge(exchange.reply);
    std::string text = "( " + std::to_string(number) + " )SerialPort: COM" +
                       std::to_string(exchange.request.port) +
                       "; UnitID: " + std::to_string(exchange.request.bytes.at(0)) +
                       " \n Tx: " + FrameHex(exchange.request.bytes) + "\n Rx:" +
                       (verdict == Verdict::kNoResponse ? "" : FrameHex(exchange.reply)) + "\n";
    if (verdict == Verdict::kNoResponse) {
        text += "\n Error: No Response( wait time is over )!\n ";
    } else if (verdict == Verdict::kRejected) {
        text += "\n Error: Rx data is NG!\n ";
    }
    return Utf16Le(text);
}

}  // namespace vellicor::testing
