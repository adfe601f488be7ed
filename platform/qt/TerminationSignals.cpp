/*
 * Carries termination signals from the handler into the Qt event loop through a non-blocking pipe:
 * the handler writes a byte, and a notifier owned by the context reads it and calls the reaction.
 * The pipe is made before the handlers go in, since they write to it at once.
 */
#include "platform/qt/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace platform::qt {
namespace {

int pipeEnds[2] = {-1, -1};

// Async-signal-safe: one byte into the pipe, errno kept for the interrupted code.
void OnTerminationSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t ignored = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool WatchTerminationSignals(QObject* context, const std::function<void()>& react) {
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    auto* notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [react] {
        char bytes[16];
        ssize_t n = 0;
        // Drained until the non-blocking read finds nothing more; three bytes waiting give three
        // calls.
        while ((n = ::read(pipeEnds[0], bytes, sizeof bytes)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                react();
            }
        }
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // The call stands before `ok`, so one failure does not keep the later signals from being
        // set up.
        ok = ::sigaction(signal, &action, nullptr) == 0 && ok;
    }
    return ok;
}

}  // namespace platform::qt
