#include "platform/Wnd.h"

// First cut: same-thread delivery only. The window-services layer replaces this with the
// cross-thread send that blocks the sender until the window's thread has served the message.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowProc(message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT, WPARAM, LPARAM) { return 0; }
