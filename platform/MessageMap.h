#pragma once
// Message maps: a static table per window class of (message, or command id with notification
// code, handler). A window looks a message up in its own class's table, then in its base's, and
// falls back to its default handling.
//
// Usage, in the class:      DECLARE_MESSAGE_MAP()
// and in its source file:   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//                               ON_WM_TIMER()
//                               ON_BN_CLICKED(1005, &CMyDlg::OnOpenPort)
//                               ON_CBN_SELCHANGE(1001, &CMyDlg::OnPortSelChange)
//                               ON_MESSAGE(WM_USER + 7, &CMyDlg::OnPortByteReceived)
//                           END_MESSAGE_MAP()
// Handlers given to ON_COMMAND, ON_BN_CLICKED, ON_CBN_SELCHANGE, ON_EN_CHANGE and ON_MESSAGE are
// member pointers written with the class name and '&'.

#include <functional>

#include "platform/WinTypes.h"

class CWnd;
class CDC;

#define afx_msg

namespace platform {

struct MessageMapEntry {
    UINT message;  // 0 with a null handler ends the table
    UINT code;     // WM_COMMAND only: the notification code (high word of wParam)
    int id;        // WM_COMMAND only: the command or control id (low word of wParam)
    LRESULT (*handler)(CWnd& window, WPARAM wParam, LPARAM lParam);
};

struct MessageMap {
    const MessageMap* (*base)();  // null for the root
    const MessageMapEntry* entries;
};

// The control kind OnCtlColor receives for a control (CTLCOLOR_STATIC, CTLCOLOR_EDIT, ...).
UINT CtlColorKindOf(const CWnd* control);

}  // namespace platform

#define DECLARE_MESSAGE_MAP()                                 \
  protected:                                                  \
    static const ::platform::MessageMap* GetThisMessageMap(); \
    const ::platform::MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                      \
    const ::platform::MessageMap* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                                 \
    }                                                               \
    const ::platform::MessageMap* theClass::GetThisMessageMap() {   \
        using ThisClass [[maybe_unused]] = theClass;                \
        using TheBaseClass = baseClass;                             \
        static const ::platform::MessageMapEntry messageEntries[] = {
#define END_MESSAGE_MAP()                                                               \
    { 0, 0, 0, nullptr }                                                                \
    }                                                                                   \
    ;                                                                                   \
    static const ::platform::MessageMap messageMap = {&TheBaseClass::GetThisMessageMap, \
                                                      messageEntries};                  \
    return &messageMap;                                                                 \
    }

#define ON_COMMAND(id, memberFn) ON_CONTROL(0, id, memberFn)
#define ON_BN_CLICKED(id, memberFn) ON_CONTROL(BN_CLICKED, id, memberFn)
#define ON_CBN_SELCHANGE(id, memberFn) ON_CONTROL(CBN_SELCHANGE, id, memberFn)
#define ON_EN_CHANGE(id, memberFn) ON_CONTROL(EN_CHANGE, id, memberFn)
#define ON_CONTROL(notifyCode, id, memberFn)                                  \
    {WM_COMMAND, (notifyCode), (id), [](CWnd& w, WPARAM, LPARAM) -> LRESULT { \
         std::invoke(memberFn, static_cast<ThisClass&>(w));                   \
         return 0;                                                            \
     }},

#define ON_MESSAGE(message, memberFn)                                                            \
    {(message), 0, 0, [](CWnd& w, WPARAM wp, LPARAM lp) -> LRESULT {                             \
         return static_cast<LRESULT>(std::invoke(memberFn, static_cast<ThisClass&>(w), wp, lp)); \
     }},

#define ON_WM_TIMER()                                                   \
    {WM_TIMER, 0, 0, [](CWnd& w, WPARAM wp, LPARAM) -> LRESULT {        \
         static_cast<ThisClass&>(w).OnTimer(static_cast<UINT_PTR>(wp)); \
         return 0;                                                      \
     }},
#define ON_WM_SYSCOMMAND()                                                   \
    {WM_SYSCOMMAND, 0, 0, [](CWnd& w, WPARAM wp, LPARAM lp) -> LRESULT {     \
         static_cast<ThisClass&>(w).OnSysCommand(static_cast<UINT>(wp), lp); \
         return 0;                                                           \
     }},
#define ON_WM_PAINT()                                         \
    {WM_PAINT, 0, 0, [](CWnd& w, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass&>(w).OnPaint();                \
         return 0;                                            \
     }},
#define ON_WM_CLOSE()                                         \
    {WM_CLOSE, 0, 0, [](CWnd& w, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass&>(w).OnClose();                \
         return 0;                                            \
     }},
#define ON_WM_QUERYDRAGICON()                                                            \
    {WM_QUERYDRAGICON, 0, 0, [](CWnd& w, WPARAM, LPARAM) -> LRESULT {                    \
         return reinterpret_cast<LRESULT>(static_cast<ThisClass&>(w).OnQueryDragIcon()); \
     }},
// wParam carries the device context, lParam the control whose colours are asked for.
#define ON_WM_CTLCOLOR()                                                                 \
    {WM_CTLCOLOR, 0, 0, [](CWnd& w, WPARAM wp, LPARAM lp) -> LRESULT {                   \
         CWnd* control = reinterpret_cast<CWnd*>(lp);                                    \
         return reinterpret_cast<LRESULT>(static_cast<ThisClass&>(w).OnCtlColor(         \
             reinterpret_cast<CDC*>(wp), control, ::platform::CtlColorKindOf(control))); \
     }},
