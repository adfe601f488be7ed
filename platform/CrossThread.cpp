#include "platform/CrossThread.h"

#include <unordered_map>
#include <utility>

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
    // A sequence: one message per value; the result is the number of values taken.
    const BYTE* values = nullptr;
    std::size_t valueCount = 0;
    const std::function<bool()>* mayContinue = nullptr;
    LRESULT result = 0;
    bool done = false;
    // A posted call: its sender does not wait for it, unless it has come to wait for its end.
    bool posted = false;
    bool senderWaits = false;
    bool inService = false;
    bool counted = false;  // in callsInService: its sender is blocked until it ends
    Call* next = nullptr;
};

// What a call answers when its window is gone: a sequence counts its values as dropped.
LRESULT ResultForGoneWindow(const Call& call) {
    return call.values != nullptr ? static_cast<LRESULT>(call.valueCount) : 0;
}

struct WindowEntry {
    std::thread::id thread;
    bool destroyed = false;
};

// All guarded by detail::ActivityMutex().
Call* queueHead = nullptr;
Call* queueTail = nullptr;
int callsInService = 0;

std::unordered_map<const CWnd*, WindowEntry>& Windows() {
    static auto* windows = new std::unordered_map<const CWnd*, WindowEntry>;
    return *windows;
}

// Checked under the lock: a window destroyed since the sender looked it up must not receive
// the call.
bool ReceivesCallsLocked(const CWnd& window) {
    const auto it = Windows().find(&window);
    return it != Windows().end() && !it->second.destroyed;
}

Call MessageCall(std::thread::id target, CWnd& window, UINT message, LPARAM lParam) {
    Call call;
    call.target = target;
    call.window = &window;
    call.message = message;
    call.lParam = lParam;
    return call;
}

void EnqueueLocked(Call& call) {
    if (queueTail != nullptr) {
        queueTail->next = &call;
    } else {
        queueHead = &call;
    }
    queueTail = &call;
}

bool HasCallsForLocked(std::thread::id thread) {
    for (Call* c = queueHead; c != nullptr; c = c->next) {
        if (c->target == thread) {
            return true;
        }
    }
    return false;
}

void UnlinkLocked(Call* c, Call* previous) {
    (previous != nullptr ? previous->next : queueHead) = c->next;
    if (queueTail == c) {
        queueTail = previous;
    }
    c->next = nullptr;
}

Call* TakeFirstForLocked(std::thread::id thread) {
    Call* previous = nullptr;
    for (Call* c = queueHead; c != nullptr; previous = c, c = c->next) {
        if (c->target == thread) {
            UnlinkLocked(c, previous);
            return c;
        }
    }
    return nullptr;
}

// True when the call was still queued (it is no longer).
bool WithdrawLocked(Call& call) {
    Call* previous = nullptr;
    for (Call* c = queueHead; c != nullptr; previous = c, c = c->next) {
        if (c == &call) {
            UnlinkLocked(c, previous);
            return true;
        }
    }
    return false;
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
            c->result = ResultForGoneWindow(*c);
            c->done = true;
        } else {
            previous = c;
        }
        c = next;
    }
}

void QueueAndWake(std::unique_lock<std::mutex>& lock, Call& call) {
    EnqueueLocked(call);
    lock.unlock();
    detail::ActivityChanged().notify_all();
    if (Backend* backend = CurrentBackend()) {
        backend->CrossThreadCallQueued();
    }
    lock.lock();
}

// While it waits, the sender serves calls sent to its own thread, so that two threads sending
// to each other do not wait for ever.
void WaitUntilDone(std::unique_lock<std::mutex>& lock, Call& call) {
    const auto self = std::this_thread::get_id();
    for (;;) {
        detail::ActivityChanged().wait(lock, [&] { return call.done || HasCallsForLocked(self); });
        if (call.done) {
            return;
        }
        lock.unlock();
        ServeCrossThreadCalls();
        lock.lock();
    }
}

void WaitForCall(std::unique_lock<std::mutex>& lock, Call& call) {
    QueueAndWake(lock, call);
    WaitUntilDone(lock, call);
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
    if (!ReceivesCallsLocked(window)) {
        return 0;
    }
    Call call = MessageCall(target, window, message, lParam);
    call.wParam = wParam;
    WaitForCall(lock, call);
    return call.result;
}

std::size_t SendSequenceCrossThread(std::thread::id target, CWnd& window, UINT message,
                                    const BYTE* values, std::size_t count, LPARAM lParam,
                                    const std::function<bool()>& mayContinue) {
    std::unique_lock lock(detail::ActivityMutex());
    if (!ReceivesCallsLocked(window)) {
        return count;
    }
    Call call = MessageCall(target, window, message, lParam);
    call.values = values;
    call.valueCount = count;
    call.mayContinue = &mayContinue;
    WaitForCall(lock, call);
    return static_cast<std::size_t>(call.result);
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

namespace {

// Serves a sequence message by message while its window lives and the sender lets it go on.
LRESULT ServeSequence(const Call& call) {
    std::size_t taken = 0;
    for (; taken < call.valueCount; ++taken) {
        if (!(*call.mayContinue)()) {
            break;
        }
        std::thread::id owner;
        if (detail::LookUpWindow(*call.window, &owner) != detail::WindowState::Live) {
            taken = call.valueCount;  // dropped, as sending to a window gone drops a message
            break;
        }
        WindowAccess::Dispatch(*call.window, call.message, call.values[taken], call.lParam);
    }
    return static_cast<LRESULT>(taken);
}

}  // namespace

void ServeCrossThreadCalls() {
    const auto self = std::this_thread::get_id();
    for (;;) {
        Call* call = nullptr;
        {
            std::lock_guard lock(detail::ActivityMutex());
            call = TakeFirstForLocked(self);
            if (call == nullptr) {
                return;
            }
            call->inService = true;
            if (!call->posted || call->senderWaits) {
                call->counted = true;
                ++callsInService;
            }
        }
        LRESULT result = 0;
        auto finish = [&] {
            {
                std::lock_guard lock(detail::ActivityMutex());
                if (std::exchange(call->counted, false)) {
                    --callsInService;
                }
                call->inService = false;
                call->result = result;
                call->done = true;
            }
            detail::ActivityChanged().notify_all();
        };
        try {
            if (call->values != nullptr) {
                result = ServeSequence(*call);
            } else if (call->window != nullptr) {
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

struct PostedSequence::State {
    Call call;
    bool posted = false;  // since the last Post, until WaitDone or Withdraw has seen its end
};

PostedSequence::PostedSequence() : state_(std::make_unique<State>()) {}

PostedSequence::~PostedSequence() {
    Withdraw();
}

void PostedSequence::Post(CWnd& window, UINT message, const BYTE* values, std::size_t count,
                          LPARAM lParam, const std::function<bool()>& mayContinue) {
    Call& call = state_->call;
    std::thread::id target;
    if (detail::LookUpWindow(window, &target) != detail::WindowState::Live) {
        call.result = static_cast<LRESULT>(count);
        call.done = true;
        state_->posted = true;
        return;
    }
    call = MessageCall(target, window, message, lParam);
    call.values = values;
    call.valueCount = count;
    call.mayContinue = &mayContinue;
    call.posted = true;
    state_->posted = true;
    if (target == std::this_thread::get_id()) {
        call.result = ServeSequence(call);
        call.done = true;
        return;
    }
    std::unique_lock lock(detail::ActivityMutex());
    if (!ReceivesCallsLocked(window)) {
        call.result = static_cast<LRESULT>(count);
        call.done = true;
        return;
    }
    QueueAndWake(lock, call);
}

bool PostedSequence::Pending() const {
    if (!state_->posted) {
        return false;
    }
    std::lock_guard lock(detail::ActivityMutex());
    return !state_->call.done;
}

std::size_t PostedSequence::WaitDone() {
    if (!state_->posted) {
        return 0;
    }
    Call& call = state_->call;
    {
        std::unique_lock lock(detail::ActivityMutex());
        if (!call.done) {
            call.senderWaits = true;
            if (call.inService && !call.counted) {
                // Blocked in it from now on: a quiet check by the serving thread must not wait
                // for this sender.
                call.counted = true;
                ++callsInService;
                lock.unlock();
                detail::ActivityChanged().notify_all();
                lock.lock();
            }
            WaitUntilDone(lock, call);
            call.senderWaits = false;
        }
    }
    state_->posted = false;
    return static_cast<std::size_t>(call.result);
}

void PostedSequence::Withdraw() {
    if (!state_->posted) {
        return;
    }
    {
        std::lock_guard lock(detail::ActivityMutex());
        if (!state_->call.done && WithdrawLocked(state_->call)) {
            state_->call.result = 0;
            state_->call.done = true;
        }
    }
    WaitDone();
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
