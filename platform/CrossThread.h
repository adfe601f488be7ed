#pragma once
// Calls from other threads into a window thread: SendMessage from a worker and message boxes
// raised on a worker wait here until the window thread has served them; a port thread's run of
// received bytes is posted here instead, without its thread waiting. Every loop of a window
// thread calls ServeCrossThreadCalls.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "platform/WinTypes.h"

class CWnd;

namespace platform {

// Runs every queued call whose target thread is the calling thread, in arrival order. Calls
// that arrive meanwhile are served too. Safe to call re-entrantly from a handler.
void ServeCrossThreadCalls();

// Delivers a message on the window's thread and waits for the result (0 when the window is
// destroyed before it is served).
LRESULT SendCrossThread(std::thread::id target, CWnd& window, UINT message, WPARAM wParam,
                        LPARAM lParam);

// Delivers one message per value on the window's thread, in order, wParam the value, and waits
// once for all of them. Before each message mayContinue, asked on the window's thread, may hold
// the rest back. Returns how many values were taken: delivered, or dropped because the window
// was destroyed.
std::size_t SendSequenceCrossThread(std::thread::id target, CWnd& window, UINT message,
                                    const BYTE* values, std::size_t count, LPARAM lParam,
                                    const std::function<bool()>& mayContinue);

// A run of messages handed to a window's thread without waiting for it: the sender goes on at
// once and looks later whether the run has been served. Messages that a sender sends or posts
// to a thread are served in the order they were queued. The sender leaves the values alone
// until the run is done. Made once (it allocates); posting allocates nothing.
class PostedSequence {
  public:
    PostedSequence();
    ~PostedSequence();  // withdraws a run still queued
    PostedSequence(const PostedSequence&) = delete;
    PostedSequence& operator=(const PostedSequence&) = delete;

    // Queues one message per value for the window's thread, as SendSequenceCrossThread does,
    // and returns at once. Only while no run of this object is pending. A window that takes no
    // calls leaves nothing pending, its values counted as taken; from the window's own thread
    // the run is served at once.
    void Post(CWnd& window, UINT message, const BYTE* values, std::size_t count, LPARAM lParam,
              const std::function<bool()>& mayContinue);
    // True while the last run posted has not been served to its end.
    bool Pending() const;
    // Waits until the last run posted is done, serving the calls sent to the calling thread
    // meanwhile; how many of its values were taken (as SendSequenceCrossThread counts them).
    std::size_t WaitDone();
    // Takes a run whose service has not begun out of the queue (nothing of it is delivered);
    // one already being served is waited for.
    void Withdraw();

    struct State;

  private:
    std::unique_ptr<State> state_;
};

// Runs work on the target thread and waits until it has run.
void RunOnThread(std::thread::id target, const std::function<void()>& work);

// Releases, with the result 0, every sender waiting for this window.
void CancelCallsFor(const CWnd& window);

// Number of calls queued and not yet taken up, for all threads (tests use it to know a sender
// is waiting).
int QueuedCrossThreadCalls();

// Waits until no call is queued for the calling thread and every worker is idle (see
// WorkerActivity.h), serving the calls meanwhile. A worker blocked in a call that this thread is
// serving counts as idle. Returns false if that did not happen within realTimeLimit.
bool WaitUntilQuiet(std::chrono::milliseconds realTimeLimit);

}  // namespace platform
