// A program run by a test, with its standard output and error captured. Every wait has a
// deadline; a child still running at destruction is asked to stop with SIGTERM (so it can tidy
// up, as the simulator removes its link), killed if it does not, and reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellicor::test_support {

struct ChildSetup {
    std::vector<std::string> environment;    // NAME=value, added to or replacing the test's own
    std::filesystem::path workingDirectory;  // empty: the test's own
};

class ChildProcess {
  public:
    // `program` is looked up on PATH when it has no slash. Throws when it cannot be started.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const ChildSetup& setup = {});
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The first complete line of standard output that contains `needle`, once it has arrived.
    // With `from`, the search starts at that offset of Out() and `from` moves past the line
    // found, so successive waits see lines in the order they came.
    std::optional<std::string> WaitForLine(std::string_view needle,
                                           std::chrono::milliseconds within,
                                           std::size_t* from = nullptr);
    void Signal(int signal);
    // The exit status (128 + n after signal n), or none if it is still running at the deadline.
    std::optional<int> Wait(std::chrono::milliseconds within);

    // Everything printed so far, including what is waiting in the pipes.
    const std::string& Out();
    const std::string& Err();

  private:
    // Waits until the deadline for output and reads one batch; false if nothing came.
    bool Pump(std::chrono::steady_clock::time_point until);
    void Drain();

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    std::optional<int> status_;
};

}  // namespace vellicor::test_support
