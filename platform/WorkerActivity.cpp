#include "platform/WorkerActivity.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<int> busyWorkers{0};
}

void NoteWorkBegins() { busyWorkers.fetch_add(1, std::memory_order_acq_rel); }
void NoteWorkEnds() { busyWorkers.fetch_sub(1, std::memory_order_acq_rel); }
int BusyWorkers() { return busyWorkers.load(std::memory_order_acquire); }

}  // namespace platform
