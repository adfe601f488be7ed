#pragma once
// Calls from other threads into a window thread: SendMessage from a worker and message boxes
// raised on a worker wait here until the window thread has served them. Every loop of a window
// thread calls ServeCrossThreadCalls.

#include <chrono>
#include <cstddef>
#include <functional>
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
