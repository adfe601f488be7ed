/*
 * Routes a message box either to the platform or to an installed hook. The hook sits in one
 * process-wide slot behind a mutex, which SerialMessageBox holds only to fetch it and
 * SetMessageBoxHookForTesting only to swap it.
 */
#include "serial/SerialMessageBox.h"

#include <memory>
#include <mutex>
#include <utility>

#include "platform/MessageBox.h"

namespace serial {
namespace {

struct HookSlot {
    std::mutex mutex;
    std::shared_ptr<const MessageBoxHook> hook;
};

HookSlot& Slot() {
    // Never destroyed: a port thread may raise a box while the process exits.
    static auto* slot = new HookSlot;
    return *slot;
}

}  // namespace

int SerialMessageBox(CWnd* owner, const std::u16string& text, const std::u16string& caption,
                     UINT type) {
    // A reference of its own keeps the hook alive if another thread replaces it during the call,
    // and the lock is free while the box is up.
    std::shared_ptr<const MessageBoxHook> hook;
    {
        std::lock_guard guard(Slot().mutex);
        hook = Slot().hook;
    }
    if (hook) {
        return (*hook)(owner, text, caption, type);
    }
    return ShowMessageBox(owner, text, caption, type);
}

MessageBoxHook SetMessageBoxHookForTesting(MessageBoxHook hook) {
    std::shared_ptr<const MessageBoxHook> previous;
    {
        std::lock_guard guard(Slot().mutex);
        previous = std::exchange(
            Slot().hook, hook ? std::make_shared<const MessageBoxHook>(std::move(hook)) : nullptr);
    }
    return previous ? *previous : MessageBoxHook{};
}

}  // namespace serial
