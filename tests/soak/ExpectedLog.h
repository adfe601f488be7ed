// What the communication log must hold for the exchanges seen on the line, worked out from the
// line alone: each request the monitor wrote, with the bytes that came back before the next one,
// gives one block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/SimulatedLine.h"

namespace vellicor::testing {

// One request and the bytes that arrived on its port after it.
struct Exchange {
    LineWrite request;
    std::vector<std::uint8_t> reply;
};

// The reply as the monitor judges it: none (or not a function 4 answer, such as an exception)
// is "No Response", a function 4 answer with a wrong CRC or length is "NG", else accepted.
enum class Verdict { kNoResponse, kRejected, kAccepted };
Verdict Judge(const std::vector<std::uint8_t>& reply);

// The block of record `number` for the exchange, as UTF-16LE bytes of the log file.
std::string ExpectedBlock(int number, const Exchange& exchange);

// "01 04 " for the bytes 1, 4: two upper-case digits and a blank each.
std::string FrameHex(const std::vector<std::uint8_t>& bytes);

// ASCII text as UTF-16LE bytes.
std::string Utf16Le(const std::string& ascii);

}  // namespace vellicor::testing
