#pragma once
// Records the message boxes the serial layer raises, on any thread, and answers them IDOK at
// once. Installed while it lives; the hook it replaced comes back.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WinTypes.h"
#include "serial/SerialMessageBox.h"

class CWnd;

namespace serial::testing {

struct SerialBox {
    CWnd* owner = nullptr;
    std::u16string text;
    std::u16string caption;
    UINT type = 0;
};

class BoxRecorder {
  public:
    BoxRecorder();
    ~BoxRecorder();
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<SerialBox> Boxes() const;
    std::size_t Count() const;
    // Waits (in real time, bounded) until at least `count` boxes have been raised.
    bool WaitForCount(std::size_t count, int timeoutMs = 5000) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<SerialBox> boxes_;
    MessageBoxHook replaced_;
};

}  // namespace serial::testing
