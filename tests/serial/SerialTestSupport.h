#pragma once
// Helpers of the serial tests: a window that records the port messages it is sent, a wait that
// serves cross-thread messages meanwhile, and a temporary directory.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/CrossThread.h"
#include "platform/Wnd.h"
#include "tests/support/TempDirectory.h"

namespace serial_test {

struct PortMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool operator==(const PortMessage&) const = default;
};

// The owner window of the ports under test. Messages may arrive on the port threads or, sent
// across threads, on the thread that made the window; either way they are recorded in order.
class RecordingWindow : public CWnd {
  public:
    std::vector<PortMessage> Messages() const {
        std::lock_guard guard(mutex_);
        return messages_;
    }
    std::size_t Count() const {
        std::lock_guard guard(mutex_);
        return messages_.size();
    }

  protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        std::lock_guard guard(mutex_);
        messages_.push_back({message, wParam, lParam});
        return 0;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<PortMessage> messages_;
};

// Serves the messages other threads send to this thread's windows until `done` holds or the
// real-time limit has passed; returns `done`'s last value.
inline bool ServeUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        platform::ServeCrossThreadCalls();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

using vellicor::test_support::TempDirectory;

inline std::vector<PortMessage> Bytes(UINT portNumber, const std::vector<int>& bytes,
                                      UINT message = WM_USER + 7) {
    std::vector<PortMessage> expected;
    for (int b : bytes) {
        expected.push_back({message, static_cast<WPARAM>(b), static_cast<LPARAM>(portNumber)});
    }
    return expected;
}

}  // namespace serial_test
