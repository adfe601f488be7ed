// The processor time an open port costs while its line is idle, under Wine: the port is opened
// (its far end set up by scripts/wine-serial-tests.sh), its thread started, and the process's
// time over ten idle seconds printed as a share of one core. Only the port thread runs meanwhile.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "serial/SerialPort.h"

namespace {

// The processor time of the whole process (winpthreads reads GetProcessTimes).
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const int com = argc > 1 ? std::atoi(argv[1]) : 5;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    CSerialPort port;
    if (port.Open(nullptr, static_cast<std::uint32_t>(com)) != 1 || !port.StartMonitorThread()) {
        std::fprintf(stderr, "port_idle_cpu: cannot open COM%d\n", com);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double used = ProcessCpuSeconds() - before;
    std::printf(
        "port thread, idle line under Wine: %.3f s of processor time in %d s = %.2f %% of "
        "a core\n",
        used, seconds, 100.0 * used / seconds);
    std::fflush(stdout);
    // The port thread never ends on its own; the process leaves without waiting for it.
    std::_Exit(0);
}
