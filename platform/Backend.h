#pragma once
// The window services a backend provides to the framework core. One backend is installed for
// the whole program: the Qt entry point installs the Qt backend, a headless test Session its
// in-memory one. Everything except NowMilliseconds, SteadyMilliseconds, UiThread and
// CrossThreadCallQueued is called on the UI thread.

#include <cstdint>
#include <string>
#include <thread>

#include "platform/DialogTemplate.h"
#include "platform/WinTypes.h"
#include "platform/WindowNode.h"

class CWnd;
class CDC;
class CDialog;

namespace platform {

class Backend {
  public:
    virtual ~Backend() = default;

    virtual std::thread::id UiThread() const = 0;

    // A dialog's records have been built from its template (not yet initialised or shown).
    virtual void WindowCreated(WindowNode& dialog) = 0;
    // The dialog's window goes; its records are freed afterwards.
    virtual void WindowDestroying(WindowNode& dialog) = 0;
    virtual void NodeChanged(WindowNode& node, NodeChange what) = 0;
    // Shows a dialog created modelessly.
    virtual void ShowWindow(WindowNode& dialog) = 0;
    // Shows the dialog and runs a nested loop until dialog.EndRequested(); every loop serves
    // timers and cross-thread messages.
    virtual void RunModalLoop(CDialog& dialog) = 0;
    // EndDialog has been called for the dialog.
    virtual void EndRequested(CDialog& dialog) = 0;
    virtual bool IsIconic(const WindowNode& dialog) const = 0;
    // A WM_PAINT handler's device context is going.
    virtual void Painted(CWnd& window, const CDC& dc) = 0;

    virtual void SetTimer(CWnd& window, UINT_PTR id, UINT elapseMs) = 0;
    // A timer whose expiries may move by a few percent, so that the system can serve it with
    // others that are due about then, in one wake-up.
    virtual void SetCoalescableTimer(CWnd& window, UINT_PTR id, UINT elapseMs) {
        SetTimer(window, id, elapseMs);
    }
    virtual bool KillTimer(CWnd& window, UINT_PTR id) = 0;
    virtual void KillAllTimers(CWnd& window) = 0;

    // Box on the UI thread; returns IDOK once it is closed. raisedOnWorker: another thread
    // raised it and waits. A box without owner raised on a worker is modal to no window, as
    // such a box is on Windows: the windows stay usable while it is up, and only the worker
    // waits for it. Every other box is modal.
    virtual int ShowMessageBox(CWnd* owner, const std::u16string& text,
                               const std::u16string& caption, UINT type, bool raisedOnWorker) = 0;

    // Any thread: a cross-thread call for the UI thread has been queued (serve it soon).
    virtual void CrossThreadCallQueued() = 0;

    // Any thread.
    virtual std::int64_t NowMilliseconds() const = 0;
    virtual std::int64_t SteadyMilliseconds() const = 0;
};

// The installed backend, or null.
Backend* CurrentBackend();
// Installs (or, with null, removes) the program-wide backend.
void InstallBackend(Backend* backend);

}  // namespace platform
