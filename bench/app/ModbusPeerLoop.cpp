// The peer the monitor's cost is compared with: a plain libmodbus loop reading the same four
// input registers of slave 1, back to back, from the port it is given. Prints the CPU it used
// per transaction (user plus system, from getrusage) and the transactions that failed.
//
//     modbus_peer_loop device transactions

#include <modbus.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: modbus_peer_loop device transactions\n");
        return 2;
    }
    const int transactions = std::max(1, std::atoi(argv[2]));
    modbus_t* line = modbus_new_rtu(argv[1], 9600, 'N', 8, 1);
    if (line == nullptr || modbus_set_slave(line, 1) != 0 || modbus_connect(line) != 0) {
        std::fprintf(stderr, "modbus_peer_loop: cannot open %s\n", argv[1]);
        return 1;
    }
    // The simulator keeps the transmitter's pace; a generous time-out keeps the loop simple.
    modbus_set_response_timeout(line, 2, 0);
    const double before = CpuSeconds();
    int failed = 0;
    std::uint16_t registers[4];
    for (int i = 0; i < transactions; ++i) {
        if (modbus_read_input_registers(line, 0, 4, registers) != 4) {
            ++failed;
        }
    }
    const double used = CpuSeconds() - before;
    modbus_close(line);
    modbus_free(line);
    std::printf("%d %d %.6f\n", transactions, failed, used);
    return failed == transactions ? 1 : 0;
}
