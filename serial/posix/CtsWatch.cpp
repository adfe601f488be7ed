#include "serial/posix/CtsWatch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

namespace serial {
namespace {

// TIOCMIWAIT only returns for a line change, a hang-up or a signal. This signal, with a handler
// that does nothing and without SA_RESTART, makes the wait return EINTR so the helper can end.
int WakeSignal() {
    static const int signal = [] {
        const int number = SIGRTMIN + 4;
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(number, &action, nullptr);
        return number;
    }();
    return signal;
}

int DriverWait(int fd) {
    return ioctl(fd, TIOCMIWAIT, TIOCM_CTS);
}

}  // namespace

struct CtsWatch::State {
    int modemFd = -1;
    int eventFd = -1;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    std::thread thread;

    ~State() {
        if (modemFd >= 0) {
            close(modemFd);
        }
        if (eventFd >= 0) {
            close(eventFd);
        }
    }
};

std::unique_ptr<CtsWatch> CtsWatch::Start(int deviceFd, LineWait wait) {
    if (!wait) {
        wait = DriverWait;
    }
    WakeSignal();
    auto state = std::make_shared<State>();
    state->modemFd = fcntl(deviceFd, F_DUPFD_CLOEXEC, 0);
    state->eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (state->modemFd < 0 || state->eventFd < 0) {
        return nullptr;
    }
    try {
        state->thread = std::thread([raw = state.get(), wait = std::move(wait)] {
            while (!raw->stopping.load()) {
                const int result = wait(raw->modemFd);
                if (raw->stopping.load()) {
                    break;
                }
                if (result == 0) {
                    const std::uint64_t one = 1;
                    [[maybe_unused]] const ssize_t n = write(raw->eventFd, &one, sizeof one);
                } else if (errno != EINTR) {
                    break;  // ENOTTY or EINVAL: the driver has no such wait; EIO: the device went
                }
            }
            std::lock_guard guard(raw->mutex);
            raw->ended = true;
            raw->changed.notify_all();
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return std::unique_ptr<CtsWatch>(new CtsWatch(std::move(state)));
}

CtsWatch::CtsWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}

CtsWatch::~CtsWatch() {
    state_->stopping.store(true);
    {
        std::unique_lock lock(state_->mutex);
        // A signal that comes just before the helper enters the driver's wait is lost, so it is
        // sent again until the helper has gone.
        while (!state_->ended) {
            pthread_kill(state_->thread.native_handle(), WakeSignal());
            state_->changed.wait_for(lock, std::chrono::milliseconds(2));
        }
    }
    state_->thread.join();
}

int CtsWatch::EventFd() const {
    return state_->eventFd;
}

bool CtsWatch::Running() const {
    std::lock_guard guard(state_->mutex);
    return !state_->ended;
}

}  // namespace serial
