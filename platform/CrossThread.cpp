#include "platform/CrossThread.h"

#include <atomic>
#include <unordered_map>

#include "platform/ActivitySync.h"
#include "platform/Backend.h"
#include "platform/WindowRegistry.h"
#include "platform/Wnd.h"

namespace platform {
namespace {

// One waiting sender's call. It lives on the sender's stack, so queuing allocates nothing.
struct Call {
    std::thread::id target;
    CWnd* window = nullptr;  // null for a plain piece of work
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    const std::function<void()>* work = nullptr;
    LRESULT result = 0;
    std::atomic<bool> done{false};  // written under the lock, read by a spinning sender too
    Call* next = nullptr;
};

struct WindowEntry {
    std::thread::id thread;
    bool destroyed = false;
};

// All guarded by detail::ActivityMutex().
Call* queueHead = nullptr;
Call* queueTail = nullptr;
int callsInService = 0;
// The thread that, inside ServeCrossThreadCalls, watches for its next call and takes it up
// before it leaves, so a sender to it need not wake its loop.
std::thread::id servingThread;

// Calls queued so far; a serving thread watches it for the next call without the lock.
std::atomic<unsigned> callsQueued{0};

// A port thread hands over a reply byte by byte, each call waiting for the last. Both sides
// wait a moment by spinning before they sleep: the window thread for the next call, the sender
// for its result, so that a burst of calls costs one wake-up instead of two per call.
constexpr auto kSenderSpin = std::chrono::microseconds(150);
constexpr auto kServerSpin = std::chrono::microseconds(60);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

template <typename Condition>
bool SpinUntil(std::chrono::microseconds limit, const Condition& condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (condition()) {
                return true;
            }
            CpuRelax();
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return condition();
        }
    }
}

std::unordered_map<const CWnd*, WindowEntry>& Windows() {
    static auto* windows = new std::unordered_map<const CWnd*, WindowEntry>;
    return *windows;
}

void EnqueueLocked(Call& call) {
    if (queueTail != nullptr) {
        queueTail->next = &call;
    } else {
        queueHead = &call;
    }
    queueTail = &call;
    callsQueued.fetch_add(1, std::memory_order_release);
}

bool HasCallsForLocked(std::thread::id thread) {
    for (Call* c = queueHead; c != nullptr; c = c->next) {
        if (c->target == thread) {
            return true;
        }
    }
    return false;
}

Call* TakeFirstForLocked(std::thread::id thread) {
    Call* previous = nullptr;
    for (Call* c = queueHead; c != nullptr; previous = c, c = c->next) {
        if (c->target != thread) {
            continue;
        }
        (previous != nullptr ? previous->next : queueHead) = c->next;
        if (queueTail == c) {
            queueTail = previous;
        }
        c->next = nullptr;
        return c;
    }
    return nullptr;
}

// Releases the queued calls for a window with the result 0.
void CancelLocked(const CWnd& window) {
    Call* previous = nullptr;
    for (Call* c = queueHead; c != nullptr;) {
        Call* next = c->next;
        if (c->window == &window) {
            (previous != nullptr ? previous->next : queueHead) = next;
            if (queueTail == c) {
                queueTail = previous;
            }
            c->result = 0;
            c->done.store(true, std::memory_order_release);
        } else {
            previous = c;
        }
        c = next;
    }
}

void WaitForCall(std::unique_lock<std::mutex>& lock, Call& call) {
    EnqueueLocked(call);
    const bool targetServing = servingThread == call.target;
    lock.unlock();
    detail::ActivityChanged().notify_all();
    if (!targetServing) {
        if (Backend* backend = CurrentBackend()) {
            backend->CrossThreadCallQueued();
        }
    }
    // A target that has to be woken first takes longer than a spin is worth; one that is
    // awake serving a burst answers within microseconds.
    if (targetServing) {
        SpinUntil(kSenderSpin, [&] { return call.done.load(std::memory_order_acquire); });
    }
    lock.lock();
    // While it waits, the sender serves calls sent to its own thread, so that two threads
    // sending to each other do not wait for ever.
    const auto self = std::this_thread::get_id();
    for (;;) {
        detail::ActivityChanged().wait(lock,
                                       [&] { return call.done.load() || HasCallsForLocked(self); });
        if (call.done.load()) {
            return;
        }
        lock.unlock();
        ServeCrossThreadCalls();
        lock.lock();
    }
}

}  // namespace

namespace detail {

void RegisterWindow(const CWnd& window) {
    std::lock_guard lock(ActivityMutex());
    Windows()[&window] = WindowEntry{std::this_thread::get_id(), false};
}

void UnregisterWindow(const CWnd& window) {
    {
        std::lock_guard lock(ActivityMutex());
        Windows().erase(&window);
        CancelLocked(window);
    }
    ActivityChanged().notify_all();
}

void MarkWindowCreated(const CWnd& window) {
    std::lock_guard lock(ActivityMutex());
    Windows()[&window] = WindowEntry{std::this_thread::get_id(), false};
}

void MarkWindowDestroyed(const CWnd& window) {
    {
        std::lock_guard lock(ActivityMutex());
        auto it = Windows().find(&window);
        if (it != Windows().end()) {
            it->second.destroyed = true;
        }
        CancelLocked(window);
    }
    ActivityChanged().notify_all();
}

WindowState LookUpWindow(const CWnd& window, std::thread::id* thread) {
    std::lock_guard lock(ActivityMutex());
    auto it = Windows().find(&window);
    if (it == Windows().end()) {
        return WindowState::Unknown;
    }
    *thread = it->second.thread;
    return it->second.destroyed ? WindowState::Destroyed : WindowState::Live;
}

}  // namespace detail

LRESULT SendCrossThread(std::thread::id target, CWnd& window, UINT message, WPARAM wParam,
                        LPARAM lParam) {
    std::unique_lock lock(detail::ActivityMutex());
    // Checked again under the lock: a window destroyed since the sender looked it up must not
    // receive the call.
    auto it = Windows().find(&window);
    if (it == Windows().end() || it->second.destroyed) {
        return 0;
    }
    Call call;
    call.target = target;
    call.window = &window;
    call.message = message;
    call.wParam = wParam;
    call.lParam = lParam;
    WaitForCall(lock, call);
    return call.result;
}

void RunOnThread(std::thread::id target, const std::function<void()>& work) {
    if (target == std::this_thread::get_id()) {
        work();
        return;
    }
    std::unique_lock lock(detail::ActivityMutex());
    Call call;
    call.target = target;
    call.work = &work;
    WaitForCall(lock, call);
}

void ServeCrossThreadCalls() {
    const auto self = std::this_thread::get_id();
    bool served = false;
    for (;;) {
        Call* call = nullptr;
        {
            std::unique_lock lock(detail::ActivityMutex());
            call = TakeFirstForLocked(self);
            if (call == nullptr && served && servingThread == std::thread::id{}) {
                // The next call of a burst usually follows within microseconds. Meanwhile the
                // senders leave this thread's loop asleep; the claim ends under the same hold of
                // the lock as the last look at the queue.
                servingThread = self;
                const unsigned seen = callsQueued.load(std::memory_order_acquire);
                lock.unlock();
                SpinUntil(kServerSpin,
                          [&] { return callsQueued.load(std::memory_order_acquire) != seen; });
                lock.lock();
                servingThread = {};
                served = false;
                call = TakeFirstForLocked(self);
            }
            if (call == nullptr) {
                return;
            }
            ++callsInService;
        }
        served = true;
        LRESULT result = 0;
        auto finish = [&] {
            {
                std::lock_guard lock(detail::ActivityMutex());
                --callsInService;
                call->result = result;
                call->done.store(true, std::memory_order_release);
            }
            detail::ActivityChanged().notify_all();
        };
        try {
            if (call->window != nullptr) {
                result = WindowAccess::Dispatch(*call->window, call->message, call->wParam,
                                                call->lParam);
            } else {
                (*call->work)();
            }
        } catch (...) {
            // The sender must not wait forever for a handler that failed.
            finish();
            throw;
        }
        finish();
    }
}

void CancelCallsFor(const CWnd& window) {
    {
        std::lock_guard lock(detail::ActivityMutex());
        CancelLocked(window);
    }
    detail::ActivityChanged().notify_all();
}

int QueuedCrossThreadCalls() {
    std::lock_guard lock(detail::ActivityMutex());
    int count = 0;
    for (Call* c = queueHead; c != nullptr; c = c->next) {
        ++count;
    }
    return count;
}

bool WaitUntilQuiet(std::chrono::milliseconds realTimeLimit) {
    const auto self = std::this_thread::get_id();
    const auto deadline = std::chrono::steady_clock::now() + realTimeLimit;
    std::unique_lock lock(detail::ActivityMutex());
    for (;;) {
        if (HasCallsForLocked(self)) {
            lock.unlock();
            ServeCrossThreadCalls();
            lock.lock();
            continue;
        }
        // Senders blocked in a call this thread is serving cannot make progress until it
        // returns, so they do not count as busy.
        if (detail::BusyWorkersLocked() <= callsInService) {
            return true;
        }
        if (detail::ActivityChanged().wait_until(lock, deadline) == std::cv_status::timeout &&
            !HasCallsForLocked(self) && detail::BusyWorkersLocked() > callsInService) {
            return false;
        }
    }
}

}  // namespace platform
