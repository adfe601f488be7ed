/*
 * Carries a request to end through repeated Step calls, each closing at most one thing, and resets
 * the whole policy once the main window is gone.
 */
#include "platform/ClosingPolicy.h"

#include "platform/Dialog.h"
#include "platform/WinApp.h"

namespace platform {

void ClosingPolicy::Request(CWnd* mainWindow) {
    // A repeated request keeps mainSeen_ and a window already named, and can only fill in a
    // missing one.
    if (!requested_) {
        mainWindow_ = mainWindow;
        mainSeen_ = false;
    } else if (mainWindow_ == nullptr) {
        mainWindow_ = mainWindow;
    }
    requested_ = true;
}

CWnd* ClosingPolicy::MainWindow() const {
    return mainWindow_ != nullptr ? mainWindow_ : AfxGetMainWnd();
}

bool ClosingPolicy::Step(ClosingSteps& steps) {
    if (!requested_) {
        return false;
    }
    CWnd* main = MainWindow();
    if (steps.CloseInnermost(main)) {
        return true;
    }
    if (main == nullptr || !main->IsCreated()) {
        if (!mainSeen_) {
            return true;  // not up yet: it is closed once it is
        }
        *this = ClosingPolicy{};
        return false;
    }
    mainSeen_ = true;
    auto* dialog = dynamic_cast<CDialog*>(main);
    // A dialog already ending gets no second SC_CLOSE while its loop unwinds.
    if (dialog == nullptr || !dialog->EndRequested()) {
        main->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    return true;
}

void ClosingPolicy::WindowGoes(const CWnd& window) {
    if (requested_ && MainWindow() == &window) {
        *this = ClosingPolicy{};
    }
}

}  // namespace platform
