#pragma once
// CPortThread: a port's monitoring thread. It runs detached, so it never keeps the process from
// ending. Suspension is a gate the thread itself passes (at the top of each loop turn and
// before each read): Suspend closes it one step further, Resume opens it one step, and the
// thread stops at the gate while any suspension is left. The object is shared by the port and
// the running thread, so either may go first.

#include <functional>
#include <memory>

#include "platform/WinTypes.h"

namespace serial {
class CommDevice;
}

class CPortThread {
  public:
    static constexpr UINT STILL_ACTIVE = 259;

    CPortThread();
    ~CPortThread();
    CPortThread(const CPortThread&) = delete;
    CPortThread& operator=(const CPortThread&) = delete;

    // Starts body on a new thread named `name` (at most 15 characters). False when no thread
    // could be started. Call once.
    bool Launch(std::function<UINT()> body, const char* name);

    // Adds one suspension; returns the count before.
    int Suspend();
    // Removes one suspension (none left: nothing happens); returns the count before. When the
    // last one goes and the thread waits at the gate, `bookkeeping` hears that it has work again.
    int Resume(serial::CommDevice* bookkeeping);
    // Opens the gate for good, whatever the count: the thread is to run to its end.
    void Release(serial::CommDevice* bookkeeping);

    // On the thread: waits here while the thread is suspended, telling `bookkeeping` that the
    // thread is idle meanwhile. beforeParking, if given, runs on the thread (outside the gate's
    // lock) before it first stops; the result says whether it ran, so the caller can undo it.
    bool PassGate(serial::CommDevice* bookkeeping, const std::function<void()>& beforeParking = {});

    int SuspendCount() const;
    // True while the thread waits at the gate.
    bool IsParked() const;

    // Blocks until body has returned. Only for a thread that is sure to end (see ~CSerialPort).
    void WaitEnded() const;
    bool HasEnded() const;
    // The body's result once it has returned, STILL_ACTIVE before.
    UINT ExitCode() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};
