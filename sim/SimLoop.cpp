#include "sim/SimLoop.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace vellicor::sim {
namespace {

using Clock = std::chrono::steady_clock;

int LineError(const char* what) {
    std::fprintf(stderr, "vellicor-sim: error: %s on the pseudo-terminal: %s\n", what,
                 std::strerror(errno));
    return 1;
}

}  // namespace

int RunSimLoop(TransmitterModel& model, int masterFd, int signalFd, FrameLog& log) {
    const Clock::time_point start = Clock::now();
    auto now = [&] { return std::chrono::duration_cast<SimTime>(Clock::now() - start); };
    std::uint8_t address = model.Address();
    auto reportAddressChange = [&] {
        if (model.Address() != address) {
            address = model.Address();
            log.Note(("address now " + std::to_string(address)).c_str());
        }
    };

    std::array<std::uint8_t, 256> buffer{};
    for (;;) {
        // Write what is due; a byte the pty cannot take (nobody reads the slave) is lost, as on
        // a line without a listener.
        while (const auto byte = model.PopReplyByte(now())) {
            if (write(masterFd, &*byte, 1) < 0 && errno != EAGAIN && errno != EINTR) {
                return LineError("write");
            }
        }

        timespec timeout{};
        timespec* wait = nullptr;
        if (const auto deadline = model.NextDeadline()) {
            const auto left = std::max(*deadline - now(), SimTime(0));
            timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000);
            timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000 * 1000);
            wait = &timeout;
        }
        std::array<pollfd, 2> fds{pollfd{signalFd, POLLIN, 0}, pollfd{masterFd, POLLIN, 0}};
        if (ppoll(fds.data(), fds.size(), wait, nullptr) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LineError("poll");
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            [[maybe_unused]] const ssize_t got = read(signalFd, &info, sizeof info);
            return 0;
        }
        if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) {
            const ssize_t got = read(masterFd, buffer.data(), buffer.size());
            if (got > 0) {
                model.OnBytes(now(), std::span<const std::uint8_t>(buffer.data(),
                                                                   static_cast<std::size_t>(got)));
                reportAddressChange();
            } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
                return LineError("read");
            }
        }
        model.AdvanceTo(now());
        reportAddressChange();
    }
}

}  // namespace vellicor::sim
