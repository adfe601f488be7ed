#pragma once
// A worker thread that notes its work as a port thread does, so the headless clock waits for it.

#include <chrono>
#include <functional>
#include <thread>

#include "platform/CrossThread.h"
#include "platform/WorkerActivity.h"

class Worker {
  public:
    explicit Worker(std::function<void()> work) {
        platform::NoteWorkBegins();
        thread_ = std::thread([work = std::move(work)] {
            work();
            platform::NoteWorkEnds();
        });
    }
    ~Worker() { Join(); }
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    std::thread thread_;
};

// Waits (in real time, bounded) until some sender is blocked in a cross-thread call.
inline bool WaitForQueuedCall() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (platform::QueuedCrossThreadCalls() == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
