/*
 * Shows message boxes through the installed backend, calling it directly on the window thread and
 * handing the call over from other threads.
 */
#include "platform/MessageBox.h"

#include "platform/Backend.h"
#include "platform/CrossThread.h"
#include "platform/WinApp.h"

int ShowMessageBox(CWnd* owner, const std::u16string& text, const std::u16string& caption,
                   UINT type) {
    platform::Backend* backend = platform::CurrentBackend();
    if (backend == nullptr) {
        return IDOK;
    }
    const std::thread::id ui = backend->UiThread();
    if (ui == std::this_thread::get_id()) {
        return backend->ShowMessageBox(owner, text, caption, type, false);
    }
    // Shown by the window thread; this thread waits until the box is closed.
    int result = IDOK;
    // The lambda writes into this frame's result by reference, so the frame must stay alive until
    // the box is closed.
    platform::RunOnThread(
        ui, [&] { result = backend->ShowMessageBox(owner, text, caption, type, true); });
    return result;
}

int AfxMessageBox(const std::u16string& text, UINT type) {
    CWinApp* app = AfxGetApp();
    // A fixed caption stands in when there is no application object.
    return ShowMessageBox(AfxGetMainWnd(), text, app != nullptr ? app->AppName() : u"Vellicor",
                          type);
}
