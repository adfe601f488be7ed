#pragma once
// The Win32 backend: real dialogs created from the templates in memory, WM_TIMER timers,
// MessageBoxW boxes, the real system menu, and cross-thread sends woken through the thread's
// message queue, which every loop (modal dialogs and boxes included) serves.

#include <functional>
#include <string>

#include "platform/win32/Win32Windows.h"

class CWnd;
class CDialog;

namespace platform::win32 {

// The program's entry point: installs the backend, runs the application object's InitInstance
// and leaves the process with exit code 0 without running static destructors (port threads may
// still be blocked in messages to windows that are gone).
//
// Environment, for runs under test:
//   VELLICOR_QUIT_AFTER_MS=n   closes the main window (and any box or dialog above it) n ms
//                              after it is shown
[[noreturn]] int RunApplication(int argc, char** argv);

// Installs the Win32 backend on the calling thread while it lives (one at a time).
class BackendScope {
  public:
    BackendScope();
    ~BackendScope();
    BackendScope(const BackendScope&) = delete;
    BackendScope& operator=(const BackendScope&) = delete;
};

// The window of a created dialog, or of one of its controls; null when there is none.
NativeWindow WindowOf(const CWnd& window);
NativeWindow WindowOf(const CWnd& dialog, int controlId);

// Test hooks: run once inside the next modal dialog's loop, or while the next box is open
// (given the box's window; the box is closed afterwards, unless closeAfter is false).
void WhenNextModalRuns(std::function<void(CDialog&)> act);
void WhenNextBoxShows(std::function<void(NativeWindow box)> act, bool closeAfter = true);

}  // namespace platform::win32
