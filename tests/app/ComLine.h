#pragma once
// A real serial line for tests: a pseudo-terminal whose slave device is linked as comN into a
// temporary devices directory, which VELLICOR_DOSDEVICES names while the line lives. The test
// holds the master end; the pseudo-terminal keeps a slave descriptor open, so the master end
// never sees EIO when the port under test is closed.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "serial/posix/ComMap.h"
#include "sim/ComLink.h"
#include "sim/PseudoTerminal.h"
#include "tests/support/TempDirectory.h"

class CModbusMaster;

namespace app_testing {

// The program never destroys a master whose port threads run (their records must stay where
// they are); a test keeps such a master to the end of the process the same way.
inline void KeepForTheProcess(CModbusMaster* master) {
    static auto* kept = new std::vector<CModbusMaster*>;
    kept->push_back(master);
}

class DevicesDirectory {
  public:
    // A session of its own: the COM map is made afresh at its next use.
    DevicesDirectory() {
        setenv("VELLICOR_DOSDEVICES", dir_.Path().c_str(), 1);
        serial::ForgetSessionComMap();
    }
    ~DevicesDirectory() { unsetenv("VELLICOR_DOSDEVICES"); }
    const std::filesystem::path& Path() const { return dir_.Path(); }

  private:
    vellicor::test_support::TempDirectory dir_{"vellicor-app"};
};

class ComLine {
  public:
    ComLine(const DevicesDirectory& devices, int comNumber)
        : link_(devices.Path(), comNumber, pty_.SlavePath(), false) {}

    const std::string& SlavePath() const { return pty_.SlavePath(); }

    // The bytes the port wrote, once `count` have arrived or the time is up.
    std::vector<std::uint8_t> Read(std::size_t count, std::chrono::milliseconds within) {
        std::vector<std::uint8_t> bytes;
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (bytes.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd fd{pty_.MasterFd(), POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            std::uint8_t buffer[64];
            const ssize_t n = read(pty_.MasterFd(), buffer, sizeof buffer);
            if (n > 0) {
                bytes.insert(bytes.end(), buffer, buffer + n);
            }
        }
        return bytes;
    }

  private:
    vellicor::sim::PseudoTerminal pty_;
    vellicor::sim::ComLink link_;
};

}  // namespace app_testing
