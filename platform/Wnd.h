#pragma once
// CWnd: a window object that receives messages. This first cut carries only the synchronous
// message; the window-services layer grows it (controls, timers, dialogs) without changing
// these signatures.

#include "platform/WinTypes.h"

class CWnd {
public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    virtual ~CWnd() = default;

    // Delivers a message and returns only after the window's handler has run to its end.
    // From the window's own thread the handler runs at once, nested; from another thread the
    // caller blocks until the window's thread has served the message.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

protected:
    // The window's handler of every message; subclasses dispatch through their message map.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
};
