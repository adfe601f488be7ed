#pragma once
// CWnd: a window object that receives messages. Created windows (a dialog and its controls) keep
// their state - text, enable and show state, combo items - in the framework's window records;
// the installed backend shows that state (Qt widgets) or keeps it in memory (headless tests).
//
// Threads: a window belongs to the thread that created it (an object never created belongs to
// the thread that constructed it). SendMessage from that thread runs the handler at once,
// nested; from any other thread it blocks the sender until the window's thread has run the
// handler in one of its loops (main loop, modal dialog, message box, the headless clock). A
// window destroyed before it served a message answers 0 and releases the sender.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/Gdi.h"
#include "platform/Menu.h"
#include "platform/MessageMap.h"
#include "platform/WinTypes.h"

namespace platform {
struct WindowNode;
class WindowAccess;
}  // namespace platform

class CWnd {
  public:
    CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    virtual ~CWnd();

    // Delivers a message and returns only after the window's handler has run to its end.
    // From the window's own thread the handler runs at once, nested; from another thread the
    // caller blocks until the window's thread has served the message.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // As one SendMessage(message, value, lParam) per value, in order, except that a sender on
    // another thread waits once for the lot. Before each message mayContinue, asked on the
    // window's thread, may hold the rest back. Returns how many values were taken: delivered,
    // or dropped because the window does not exist.
    std::size_t SendMessageSequence(UINT message, const BYTE* values, std::size_t count,
                                    LPARAM lParam, const std::function<bool()>& mayContinue);

    // True while the window exists (between its creation and its destruction).
    bool IsCreated() const { return node_ != nullptr; }

    // Children and ids. GetDlgItem returns the bound control object, or a framework-owned one
    // of the control's class (CEdit, CStatic, CButton, CComboBox); null for an unknown id.
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;

    // Texts are kept unit for unit as given, CR LF included. A drop-down list's text is its
    // selected item.
    void SetWindowText(const std::u16string& text);
    std::u16string GetWindowText() const;
    int GetWindowTextLength() const;
    void SetDlgItemText(int id, const std::u16string& text);
    std::u16string GetDlgItemText(int id) const;

    // EnableWindow returns nonzero when the window was disabled before; ShowWindow returns
    // nonzero when it was visible before. IsWindowVisible is true when the window and all its
    // parents are shown.
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    void GetClientRect(LPRECT rect) const;
    void Invalidate(BOOL erase = TRUE);
    virtual BOOL DestroyWindow();

    // Window timers deliver WM_TIMER (wParam = id) to the window's message map until killed.
    // Setting a running timer restarts its period. Returns the id, or 0 without a backend.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, void* unused = nullptr);
    // The same, for a timer whose expiries may move by up to 5 % (as Windows' SetCoalescableTimer
    // allows), so that they come with others due about then.
    UINT_PTR SetCoalescableTimer(UINT_PTR id, UINT elapseMs);
    BOOL KillTimer(UINT_PTR id);

    // A modal box with an OK button; an empty caption shows the application's name.
    int MessageBox(const std::u16string& text, const std::u16string& caption = {},
                   UINT type = MB_OK);

    // The window's system menu (null when its style has none). revert = TRUE restores the
    // default menu and returns null.
    CMenu* GetSystemMenu(BOOL revert);
    // Returns the previous icon of that size.
    HICON SetIcon(HICON icon, BOOL bigIcon);
    HICON GetIcon(BOOL bigIcon) const;

    // For backends and test drivers: the framework's record of this window.
    platform::WindowNode* Node() const { return node_; }

  protected:
    // The window's handler of every message: the message map, then DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Looks the message up in the class's message map chain; true when a handler ran.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The framework's default handling of a message nothing else handled.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    static const platform::MessageMap* GetThisMessageMap();
    virtual const platform::MessageMap* GetMessageMap() const;

    // Default handlers, for overriding handlers to pass messages on to.
    void OnTimer(UINT_PTR id);
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    void OnClose();
    HCURSOR OnQueryDragIcon();
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor);

  private:
    friend class platform::WindowAccess;
    platform::WindowNode* node_ = nullptr;
};

namespace platform {

// Framework-internal access to a window's record and handler, for dialogs and backends.
class WindowAccess {
  public:
    static void Attach(CWnd& window, WindowNode* node) { window.node_ = node; }
    static LRESULT Dispatch(CWnd& window, UINT message, WPARAM wParam, LPARAM lParam) {
        return window.WindowProc(message, wParam, lParam);
    }
};

// The default brush the framework paints dialogs and statics with.
HBRUSH DefaultDialogBrush();

}  // namespace platform
