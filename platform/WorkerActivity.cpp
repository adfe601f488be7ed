/*
 * Counts busy workers under a shared mutex and wakes waiting threads when the count drops.
 * NoteWorkBegins and NoteWorkEnds must be paired, or the count stays wrong.
 */
#include "platform/WorkerActivity.h"

#include <atomic>

#include "platform/ActivitySync.h"

namespace platform {
namespace {
std::atomic<int> busyWorkers{0};
}

namespace detail {
std::mutex& ActivityMutex() {
    // Never destroyed: port threads may still use it while the process exits.
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::condition_variable& ActivityChanged() {
    static auto* changed = new std::condition_variable;
    return *changed;
}
int BusyWorkersLocked() {
    return busyWorkers.load(std::memory_order_acquire);
}
}  // namespace detail

void NoteWorkBegins() {
    std::lock_guard lock(detail::ActivityMutex());
    busyWorkers.fetch_add(1, std::memory_order_acq_rel);
}

void NoteWorkEnds() {
    {
        // Lowering the count under the mutex keeps a waiter from missing the change between its
        // check and its wait. Notifying after the unlock lets woken threads take the mutex sooner.
        std::lock_guard lock(detail::ActivityMutex());
        busyWorkers.fetch_sub(1, std::memory_order_acq_rel);
    }
    detail::ActivityChanged().notify_all();
}

int BusyWorkers() {
    return busyWorkers.load(std::memory_order_acquire);
}

}  // namespace platform
