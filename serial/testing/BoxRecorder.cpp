/*
 * Puts a recording hook in place of the message box, so that tests can inspect or await boxes
 * raised on other threads.
 */
#include "serial/testing/BoxRecorder.h"

#include <chrono>

#include "serial/SerialMessageBox.h"

namespace serial::testing {

BoxRecorder::BoxRecorder() {
    replaced_ = SetMessageBoxHookForTesting(
        [this](CWnd* owner, const std::u16string& text, const std::u16string& caption, UINT type) {
            {
                std::lock_guard guard(mutex_);
                boxes_.push_back({owner, text, caption, type});
            }
            // Notified after the lock is released, so a woken waiter can take it at once.
            changed_.notify_all();
            return IDOK;
        });
}

BoxRecorder::~BoxRecorder() {
    // Nested recorders must go in reverse order, since each puts back the hook it found.
    SetMessageBoxHookForTesting(replaced_);
}

std::vector<SerialBox> BoxRecorder::Boxes() const {
    std::lock_guard guard(mutex_);
    return boxes_;
}

std::size_t BoxRecorder::Count() const {
    std::lock_guard guard(mutex_);
    return boxes_.size();
}

bool BoxRecorder::WaitForCount(std::size_t count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return boxes_.size() >= count; });
}

}  // namespace serial::testing
