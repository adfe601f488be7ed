/*
 * Turns frame events into text lines on a C stream: local time with milliseconds, direction, bytes
 * in hex and, for a request that gets no reply, the reason. Each line is flushed as soon as it is
 * complete, so it shows at once even when the stream is a pipe or a file.
 */
#include "sim/FrameLog.h"

#include <ctime>

namespace vellicor::sim {
namespace {

const char* OutcomeNote(RequestOutcome outcome) {
    switch (outcome) {
        case RequestOutcome::kAnswered:
        case RequestOutcome::kException:
            return "";
        case RequestOutcome::kBroadcast:
            return " (broadcast, no reply)";
        case RequestOutcome::kOtherAddress:
            return " (for another address, ignored)";
        case RequestOutcome::kBadFrame:
            return " (bad frame, ignored)";
        case RequestOutcome::kSilent:
            return " (silent, ignored)";
    }
    return "";
}

}  // namespace

void FrameLog::Write(std::chrono::system_clock::time_point when, const FrameEvent& event) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    // The remainder keeps the part within the second: 1700000000789 ms since the epoch gives 789,
    // printed with three digits so that 7 becomes 007.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);

    const bool request = event.kind == FrameEvent::Kind::kRequest;
    std::fprintf(out_, "%s.%03d %s", stamp, static_cast<int>(millis), request ? "RX" : "TX");
    for (std::uint8_t byte : event.bytes) {
        std::fprintf(out_, " %02X", byte);
    }
    std::fprintf(out_, "%s\n", request ? OutcomeNote(event.outcome) : "");
    std::fflush(out_);
}

void FrameLog::Note(const char* text) {
    std::fprintf(out_, "vellicor-sim: %s\n", text);
    std::fflush(out_);
}

}  // namespace vellicor::sim
