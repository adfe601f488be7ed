// The port's monitoring thread, on the standard library's threads; only its name is the
// system's business (serial/ThreadName.h, one file per system).

#include "serial/PortThread.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "serial/CommDevice.h"
#include "serial/ThreadName.h"

// Held by a shared_ptr in both the CPortThread and the thread's lambda, so it outlives whichever
// goes first. The mutex guards every field; the one condition variable serves both the gate and
// WaitEnded, hence notify_all.
struct CPortThread::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    int suspendCount = 0;
    bool released = false;
    bool parked = false;
    bool ended = false;
    UINT exitCode = STILL_ACTIVE;
};

CPortThread::CPortThread() : state_(std::make_shared<State>()) {}

CPortThread::~CPortThread() = default;

bool CPortThread::Launch(std::function<UINT()> body, const char* name) {
    try {
        std::thread thread([state = state_, body = std::move(body), name = std::string(name)] {
            serial::NameThisThread(name.c_str());
            const UINT code = body();
            {
                // Both are set under one lock, so whoever sees ended also finds the body's result.
                std::lock_guard guard(state->mutex);
                state->ended = true;
                state->exitCode = code;
            }
            state->changed.notify_all();
        });
        thread.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Returns at once; the thread runs on until it next reaches PassGate.
int CPortThread::Suspend() {
    std::lock_guard guard(state_->mutex);
    return state_->suspendCount++;
}

int CPortThread::Resume(serial::CommDevice* bookkeeping) {
    int before = 0;
    {
        std::lock_guard guard(state_->mutex);
        before = state_->suspendCount;
        if (before == 0) {
            return 0;
        }
        --state_->suspendCount;
        // Told under the lock and before the wake-up, so the thread cannot leave the gate ahead of
        // the note. Going from 2 suspensions to 1 tells nothing, as the gate stays closed.
        if (state_->suspendCount == 0 && state_->parked && bookkeeping != nullptr) {
            bookkeeping->NoteThreadBusy();
        }
    }
    state_->changed.notify_all();
    return before;
}

void CPortThread::Release(serial::CommDevice* bookkeeping) {
    {
        std::lock_guard guard(state_->mutex);
        // Never cleared, and suspendCount is left alone, so SuspendCount may still be above 0
        // while the gate is open.
        state_->released = true;
        if (state_->parked && bookkeeping != nullptr) {
            bookkeeping->NoteThreadBusy();
        }
    }
    state_->changed.notify_all();
}

bool CPortThread::PassGate(serial::CommDevice* bookkeeping,
                           const std::function<void()>& beforeParking) {
    bool prepared = false;
    std::unique_lock lock(state_->mutex);
    while (state_->suspendCount > 0 && !state_->released) {
        if (beforeParking && !prepared) {
            prepared = true;
            // The callback runs unlocked because it may take other locks, as CSerialPort's does. A
            // Resume or Release can slip in meanwhile, so the loop tests the gate again before
            // parking; the result is then true although the thread never waited.
            lock.unlock();
            beforeParking();
            lock.lock();
            continue;
        }
        state_->parked = true;
        // Again after every wake-up: a resumption that another suspension overtook has
        // counted the thread busy.
        if (bookkeeping != nullptr) {
            bookkeeping->NoteThreadIdle();
        }
        state_->changed.wait(lock);
    }
    state_->parked = false;
    return prepared;
}

int CPortThread::SuspendCount() const {
    std::lock_guard guard(state_->mutex);
    return state_->suspendCount;
}

bool CPortThread::IsParked() const {
    std::lock_guard guard(state_->mutex);
    return state_->parked;
}

void CPortThread::WaitEnded() const {
    std::unique_lock lock(state_->mutex);
    // Returns at once if the body ended earlier. Called on the thread itself it would never
    // return.
    state_->changed.wait(lock, [this] { return state_->ended; });
}

bool CPortThread::HasEnded() const {
    std::lock_guard guard(state_->mutex);
    return state_->ended;
}

UINT CPortThread::ExitCode() const {
    std::lock_guard guard(state_->mutex);
    return state_->exitCode;
}
