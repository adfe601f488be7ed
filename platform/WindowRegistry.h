#pragma once
// Which thread each window object belongs to and whether its window has been destroyed, kept
// under the cross-thread lock so that a send can never reach a window that has gone.

#include <thread>

class CWnd;

namespace platform::detail {

void RegisterWindow(const CWnd& window);
// Also releases every sender waiting for the window.
void UnregisterWindow(const CWnd& window);
// The window (re)created on the calling thread.
void MarkWindowCreated(const CWnd& window);
// The window destroyed: later sends answer 0, waiting senders are released with 0.
void MarkWindowDestroyed(const CWnd& window);

enum class WindowState { Unknown, Destroyed, Live };
WindowState LookUpWindow(const CWnd& window, std::thread::id* thread);

}  // namespace platform::detail
