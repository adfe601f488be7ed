// A program run by a test, with its standard output and error captured. Every wait has a
// deadline; a child still running at destruction is killed and reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellicor::sim::testing {

class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The first line of standard output that contains `needle`, once it has arrived.
    std::optional<std::string> WaitForLine(std::string_view needle,
                                           std::chrono::milliseconds within);
    void Signal(int signal);
    // The exit status (128 + n after signal n), or none if it is still running at the deadline.
    std::optional<int> Wait(std::chrono::milliseconds within);

    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }

  private:
    // Waits until the deadline for output and reads one batch; false if nothing came.
    bool Pump(std::chrono::steady_clock::time_point until);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    std::optional<int> status_;
};

}  // namespace vellicor::sim::testing
