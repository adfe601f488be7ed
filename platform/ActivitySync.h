#pragma once
// The one lock and condition the worker bookkeeping and the cross-thread calls share: a waiter
// for a quiet moment wakes on either a worker going idle or a new call.

#include <condition_variable>
#include <mutex>

namespace platform::detail {

std::mutex& ActivityMutex();
std::condition_variable& ActivityChanged();
// The busy count, read under ActivityMutex.
int BusyWorkersLocked();

}  // namespace platform::detail
