// The simulator's line loop: request bytes from the pty master into the model, reply bytes out
// at the line's pace (a pty delivers at once whatever is written, so the loop writes each byte
// when the model says it is due).
#pragma once

#include <span>

#include "sim/FrameLog.h"
#include "sim/TransmitterModel.h"

namespace vellicor::sim {

// Runs until `signalFd` (a signalfd) becomes readable. Returns the exit status: 0 after a
// signal, 1 after an error on the line (reported on stderr).
int RunSimLoop(std::span<TransmitterModel> models, int masterFd, int signalFd, FrameLog& log);

}  // namespace vellicor::sim
