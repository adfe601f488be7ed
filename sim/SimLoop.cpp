/*
 * Drives the simulated transmitters from a single thread, with one wait for both line input and
 * the stop signal. Each pass writes the reply bytes that are due, sleeps until the earliest
 * deadline or an event, feeds received bytes to the models and then moves them on in time. The
 * models do no waiting themselves: they get the current time with each call and tell the loop when
 * they next need it.
 */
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
#include <optional>
#include <string>
#include <vector>

namespace vellicor::sim {
namespace {

using Clock = std::chrono::steady_clock;

int LineError(const char* what) {
    std::fprintf(stderr, "vellicor-sim: error: %s on the pseudo-terminal: %s\n", what,
                 std::strerror(errno));
    return 1;
}

}  // namespace

int RunSimLoop(std::span<TransmitterModel> models, int masterFd, int signalFd, FrameLog& log) {
    const Clock::time_point start = Clock::now();
    // Times count from the start of the loop on a steady clock, so setting the system clock does
    // not disturb the pacing.
    auto now = [&] { return std::chrono::duration_cast<SimTime>(Clock::now() - start); };
    std::vector<std::uint8_t> addresses;
    for (const TransmitterModel& model : models) {
        addresses.push_back(model.Address());
    }
    auto reportAddressChange = [&] {
        for (std::size_t i = 0; i < models.size(); ++i) {
            if (models[i].Address() != addresses[i]) {
                addresses[i] = models[i].Address();
                log.Note(("address now " + std::to_string(addresses[i])).c_str());
            }
        }
    };

    std::array<std::uint8_t, 256> buffer{};
    for (;;) {
        // Write what is due; a byte the pty cannot take (nobody reads the slave) is lost, as on
        // a line without a listener.
        // The slaves share the line: only the one addressed answers.
        for (TransmitterModel& model : models) {
            // The time is read afresh for each byte, so one that falls due during the writes goes
            // out in the same pass.
            while (const auto byte = model.PopReplyByte(now())) {
                if (write(masterFd, &*byte, 1) < 0 && errno != EAGAIN && errno != EINTR) {
                    return LineError("write");
                }
            }
        }

        timespec timeout{};
        // Stays null when no model has a deadline, and ppoll then waits without limit.
        timespec* wait = nullptr;
        std::optional<SimTime> next;
        for (const TransmitterModel& model : models) {
            if (const auto deadline = model.NextDeadline();
                deadline && (!next || *deadline < *next)) {
                next = deadline;
            }
        }
        if (const auto deadline = next) {
            // A deadline already past gives 0, since ppoll refuses a negative timeout. With
            // 1,500,250 us left, the split below gives 1 s and 500,250,000 ns.
            const auto left = std::max(*deadline - now(), SimTime(0));
            timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000);
            timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000 * 1000);
            wait = &timeout;
        }
        std::array<pollfd, 2> fds{pollfd{signalFd, POLLIN, 0}, pollfd{masterFd, POLLIN, 0}};
        if (ppoll(fds.data(), fds.size(), wait, nullptr) < 0) {
            // Starting the pass again works out the timeout anew from the deadlines.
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
        // Errors and hang-ups also lead to the read, which then reports the cause through errno.
        if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) {
            const ssize_t got = read(masterFd, buffer.data(), buffer.size());
            if (got > 0) {
                // One arrival time for all models, as they hear the same bytes on a shared line.
                const SimTime at = now();
                for (TransmitterModel& model : models) {
                    model.OnBytes(at, std::span<const std::uint8_t>(buffer.data(),
                                                                    static_cast<std::size_t>(got)));
                }
                reportAddressChange();
            } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
                return LineError("read");
            }
        }
        // Done on every pass that gets this far, including after a timeout with no input, so that
        // deadlines are acted on.
        const SimTime at = now();
        for (TransmitterModel& model : models) {
            model.AdvanceTo(at);
        }
        reportAddressChange();
    }
}

}  // namespace vellicor::sim
