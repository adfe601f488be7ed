/*
 * Holds a constant dialog template and the class that runs it. DoDataExchange binds two controls
 * to members, and the message map sends timers, clicks and user messages to the handlers. Each
 * handler with a hook logs to events before calling it, so whatever the hook sets off is logged
 * after its cause.
 */
#pragma once
// A small dialog of the tests' own: one of each control kind, and a window class whose handlers
// record what reached them.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Dialog.h"

namespace testdlg {

constexpr int kEdit = 200;
constexpr int kHistory = 201;
constexpr int kButton = 202;
constexpr int kCombo = 203;
constexpr int kValue = 204;
constexpr int kDisabledButton = 205;
constexpr int kHiddenLabel = 206;
constexpr UINT kTemplateId = 900;
constexpr UINT WM_PING = WM_USER + 7;
constexpr UINT WM_NESTED = WM_USER + 8;

inline constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// Rectangles are left, top, width and height in dialog units. The hidden label takes bare WS_CHILD
// because kChild would make it visible.
inline constexpr platform::ControlTemplate kControls[] = {
    {kEdit,
     platform::ControlKind::Edit,
     u"",
     {10, 10, 60, 12},
     kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
    {kHistory,
     platform::ControlKind::Edit,
     u"",
     {10, 30, 120, 60},
     kChild | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL},
    {kButton, platform::ControlKind::PushButton, u"按钮", {80, 10, 40, 14}, kChild | WS_TABSTOP},
    {kCombo,
     platform::ControlKind::ComboBox,
     u"",
     {10, 95, 50, 40},
     kChild | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT},
    {kValue, platform::ControlKind::Static, u"0.00", {70, 95, 30, 10}, kChild | SS_LEFT},
    {kDisabledButton,
     platform::ControlKind::PushButton,
     u"停",
     {80, 110, 40, 14},
     kChild | WS_DISABLED},
    {kHiddenLabel, platform::ControlKind::Static, u"", {10, 110, 20, 10}, WS_CHILD},
    {IDOK,
     platform::ControlKind::PushButton,
     u"确定",
     {100, 130, 40, 14},
     kChild | WS_TABSTOP | BS_DEFPUSHBUTTON},
};

// The 150 by 150 area holds every control; the OK button reaches furthest, to 140 across and 144
// down.
inline constexpr platform::DialogTemplate kTemplate{
    kTemplateId,
    u"测试",
    150,
    150,
    u"MS Shell Dlg",
    9,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT,
    0,
    kControls};

// Records the messages that reach it; behaviour is set per test through the hooks.
class CTestDlg : public CDialog {
  public:
    explicit CTestDlg(CWnd* parent = nullptr) : CDialog(kTemplate, parent) {}

    // Has no lock, so the handlers must run on one thread.
    std::vector<std::string> events;
    std::function<void()> onButton;
    std::function<LRESULT(WPARAM, LPARAM)> onPing;
    std::function<void(UINT_PTR)> onTimer;
    std::atomic<int> pings{0};
    std::atomic<bool> pingOnWindowThread{false};
    // Taken at construction, so build the dialog on the thread that will run its window.
    std::thread::id windowThread = std::this_thread::get_id();
    // -2 is neither an index nor CB_ERR (-1), so it means no selection change has arrived.
    int selectionSeen = -2;
    CEdit edit;
    CComboBox combo;

  protected:
    void DoDataExchange(CDataExchange* dx) override {
        CDialog::DoDataExchange(dx);
        DDX_Control(dx, kEdit, edit);
        DDX_Control(dx, kCombo, combo);
    }
    void OnButton() {
        events.push_back("button");
        if (onButton) {
            onButton();
        }
    }
    void OnComboChange() {
        selectionSeen = combo.GetCurSel();
        events.push_back("selchange");
    }
    void OnTimer(UINT_PTR id) {
        events.push_back("timer " + std::to_string(id));
        if (onTimer) {
            onTimer(id);
        }
    }
    // Without a hook the reply is w + 1, so 7 yields 8. The thread flag is stored before the count
    // rises, so a thread that sees the new count can rely on the flag.
    LRESULT OnPing(WPARAM w, LPARAM l) {
        pingOnWindowThread = std::this_thread::get_id() == windowThread;
        ++pings;
        events.push_back("ping " + std::to_string(w));
        return onPing ? onPing(w, l) : static_cast<LRESULT>(w) + 1;
    }
    LRESULT OnNested(WPARAM, LPARAM) {
        events.push_back("nested");
        return 0;
    }
    // The text settings follow the base call so that they stand; its brush is returned unchanged.
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind) {
        HBRUSH brush = CDialog::OnCtlColor(dc, control, kind);
        if (control != nullptr && control->GetDlgCtrlID() == kValue) {
            dc->SetTextColor(RGB(3, 82, 157));
            dc->SetBkMode(TRANSPARENT);
        }
        return brush;
    }

    DECLARE_MESSAGE_MAP()
};

}  // namespace testdlg
