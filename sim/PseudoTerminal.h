// A pseudo-terminal pair owned by the simulator: the master is its end of the line, the slave
// device is what the monitor opens.
#pragma once

#include <string>

namespace vellicor::sim {

class PseudoTerminal {
  public:
    // Opens the pair, puts the line in raw mode at 9600 baud and makes the master non-blocking.
    // Throws std::system_error.
    PseudoTerminal();
    ~PseudoTerminal();

    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int MasterFd() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }

  private:
    int master_ = -1;
    // Held open for the simulator's whole life: while no process has the slave open, reads on
    // the master fail with EIO, so the monitor closing its port would otherwise end the line.
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace vellicor::sim
