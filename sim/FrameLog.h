// The simulator's traffic on standard output: one line per request and per reply, e.g.
//   12:34:56.789 RX 01 04 00 00 00 04 F1 C9
//   12:34:56.789 TX 01 04 08 17 70 09 2E 0F 0A 17 2A 2F 5B
#pragma once

#include <chrono>
#include <cstdio>

#include "sim/TransmitterModel.h"

namespace vellicor::sim {

class FrameLog {
  public:
    explicit FrameLog(std::FILE* out) : out_(out) {}

    void Write(std::chrono::system_clock::time_point when, const FrameEvent& event);
    // Any other line, after the simulator's name.
    void Note(const char* text);

  private:
    std::FILE* out_;
};

}  // namespace vellicor::sim
