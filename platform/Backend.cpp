/*
 * Keeps one unowned backend pointer; release store and acquire load show other threads the
 * object's earlier initialisation.
 */
#include "platform/Backend.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<Backend*> installed{nullptr};
}

Backend* CurrentBackend() {
    return installed.load(std::memory_order_acquire);
}
void InstallBackend(Backend* backend) {
    installed.store(backend, std::memory_order_release);
}

}  // namespace platform
