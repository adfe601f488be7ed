/*
 * Implements CWnd on top of a WindowNode record: getters read the record, while setters change it
 * and then tell the backend which aspect changed. A message enters through SendMessage, which asks
 * the window registry for the window's state and thread, and WindowProc then runs on that thread,
 * trying the message map chain before DefWindowProc. The system close command takes this path
 * twice, as WM_SYSCOMMAND and then as WM_CLOSE, and ends in the virtual DestroyWindow. The
 * constructor registers the object and the destructor unregisters it, so sends depend on the
 * registry and not on the record.
 */
#include "platform/Wnd.h"

#include "platform/Backend.h"
#include "platform/CrossThread.h"
#include "platform/Dialog.h"
#include "platform/MessageBox.h"
#include "platform/WinApp.h"
#include "platform/WindowNode.h"
#include "platform/WindowRegistry.h"

namespace platform {

// Searches direct children in template order and returns the first match, so for an id shared by
// several controls, such as IDC_STATIC, the later ones cannot be reached this way.
WindowNode* FindChild(const WindowNode& dialog, int id) {
    for (const auto& child : dialog.children) {
        if (child->id == id) {
            return child.get();
        }
    }
    return nullptr;
}

// The handle is the address of a function-local static, so it is the same on each call, lives
// until the process exits and must not be freed by the caller.
HBRUSH DefaultDialogBrush() {
    static const HBRUSH__ brush{RGB(240, 240, 240)};
    return &brush;
}

// Chooses the control kind for OnCtlColor from the record. A null control or one without a window
// counts as a static, and a combo box shares the edit kind.
UINT CtlColorKindOf(const CWnd* control) {
    const WindowNode* node = control != nullptr ? control->Node() : nullptr;
    if (node == nullptr) {
        return CTLCOLOR_STATIC;
    }
    if (node->isDialog) {
        return CTLCOLOR_DLG;
    }
    switch (node->kind) {
        case ControlKind::Edit:
            // Read-only and disabled edits are drawn like statics.
            return (node->style & ES_READONLY) != 0 || !node->enabled ? CTLCOLOR_STATIC
                                                                      : CTLCOLOR_EDIT;
        case ControlKind::PushButton:
            return CTLCOLOR_BTN;
        case ControlKind::ComboBox:
            return CTLCOLOR_EDIT;
        default:
            return CTLCOLOR_STATIC;
    }
}

}  // namespace platform

namespace {

// The backend is told what changed but not the new value, so callers must update the record first.
// Without a backend the record alone holds the state.
void Notify(platform::WindowNode* node, platform::NodeChange what) {
    if (platform::Backend* backend = platform::CurrentBackend()) {
        backend->NodeChanged(*node, what);
    }
}

// The null handler ends the entry loop in OnWndMsg, and the null base in rootMap ends the walk up
// the class chain.
const platform::MessageMapEntry rootEntries[] = {{0, 0, 0, nullptr}};
const platform::MessageMap rootMap = {nullptr, rootEntries};

}  // namespace

CWnd::CWnd() {
    platform::detail::RegisterWindow(*this);
}

CWnd::~CWnd() {
    // Unregistering comes first, so that waiting senders are released and later sends find no live
    // window while the rest is torn down.
    platform::detail::UnregisterWindow(*this);
    if (platform::Backend* backend = platform::CurrentBackend()) {
        backend->KillAllTimers(*this);
    }
    // A bound control object going before its dialog hands the control back to the
    // framework's own object.
    if (node_ != nullptr && node_->object == this) {
        node_->object = node_->genericObject.get();
    }
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    std::thread::id thread;
    // The lookup also fills in the owning thread, which decides below between a direct nested call
    // and a blocking cross-thread send.
    if (platform::detail::LookUpWindow(*this, &thread) != platform::detail::WindowState::Live) {
        return 0;
    }
    if (thread == std::this_thread::get_id()) {
        return WindowProc(message, wParam, lParam);
    }
    return platform::SendCrossThread(thread, *this, message, wParam, lParam);
}

std::size_t CWnd::SendMessageSequence(UINT message, const BYTE* values, std::size_t count,
                                      LPARAM lParam, const std::function<bool()>& mayContinue) {
    std::thread::id thread;
    if (platform::detail::LookUpWindow(*this, &thread) != platform::detail::WindowState::Live) {
        // Values for a window that is gone count as taken, so a caller that resends the remainder
        // does not keep offering them.
        return count;
    }
    if (thread != std::this_thread::get_id()) {
        return platform::SendSequenceCrossThread(thread, *this, message, values, count, lParam,
                                                 mayContinue);
    }
    for (std::size_t taken = 0; taken < count; ++taken) {
        if (!mayContinue()) {
            return taken;
        }
        // The previous handler or mayContinue may have destroyed the window, hence a new lookup
        // per value. With five values, a window destroyed while handling the second gives 5,
        // whereas mayContinue refusing before the third gives 2.
        if (platform::detail::LookUpWindow(*this, &thread) != platform::detail::WindowState::Live) {
            return count;
        }
        WindowProc(message, values[taken], lParam);
    }
    return count;
}

CWnd* CWnd::GetDlgItem(int id) const {
    if (node_ == nullptr) {
        return nullptr;
    }
    platform::WindowNode* child = platform::FindChild(*node_, id);
    return child != nullptr ? child->object : nullptr;
}

// A dialog, or an object without a window, answers 0.
int CWnd::GetDlgCtrlID() const {
    return node_ != nullptr && !node_->isDialog ? node_->id : 0;
}

CWnd* CWnd::GetParent() const {
    if (node_ == nullptr) {
        return nullptr;
    }
    // A control's parent is the object of its dialog's record. A record without a parent falls
    // back to the dialog's owner, which may be null.
    if (node_->parent != nullptr) {
        return node_->parent->object;
    }
    return node_->dialog != nullptr ? node_->dialog->Owner() : nullptr;
}

void CWnd::SetWindowText(const std::u16string& text) {
    if (node_ == nullptr) {
        return;
    }
    node_->text = text;
    Notify(node_, platform::NodeChange::Text);
}

std::u16string CWnd::GetWindowText() const {
    if (node_ == nullptr) {
        return {};
    }
    if (!node_->isDialog && node_->kind == platform::ControlKind::ComboBox) {
        // The selection is checked against the item list, so CB_ERR (-1) or an index past the end
        // gives an empty text.
        const int sel = node_->curSel;
        return sel >= 0 && sel < static_cast<int>(node_->items.size()) ? node_->items[sel]
                                                                       : std::u16string{};
    }
    return node_->text;
}

int CWnd::GetWindowTextLength() const {
    // Counts UTF-16 units, so a character outside the basic plane counts as two.
    return static_cast<int>(GetWindowText().size());
}

void CWnd::SetDlgItemText(int id, const std::u16string& text) {
    if (CWnd* item = GetDlgItem(id)) {
        item->SetWindowText(text);
    }
}

std::u16string CWnd::GetDlgItemText(int id) const {
    const CWnd* item = GetDlgItem(id);
    return item != nullptr ? item->GetWindowText() : std::u16string{};
}

BOOL CWnd::EnableWindow(BOOL enable) {
    if (node_ == nullptr) {
        return FALSE;
    }
    // The former state is read before the change because it is the return value. The backend is
    // notified just when the state really differs.
    const BOOL wasDisabled = node_->enabled ? FALSE : TRUE;
    const bool enabled = enable != FALSE;
    if (node_->enabled != enabled) {
        node_->enabled = enabled;
        Notify(node_, platform::NodeChange::Enabled);
    }
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    return node_ != nullptr && node_->enabled ? TRUE : FALSE;
}

BOOL CWnd::ShowWindow(int command) {
    if (node_ == nullptr) {
        return FALSE;
    }
    const BOOL wasVisible = node_->visible ? TRUE : FALSE;
    // Any command other than SW_HIDE counts as showing; the record has no separate state for the
    // different show commands.
    const bool visible = command != SW_HIDE;
    if (node_->visible != visible) {
        node_->visible = visible;
        Notify(node_, platform::NodeChange::Visible);
    }
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
    if (node_ == nullptr) {
        return FALSE;
    }
    // Starts with the window itself and climbs through its parents, so a control whose own flag is
    // set is still invisible inside a hidden dialog.
    for (const platform::WindowNode* n = node_; n != nullptr; n = n->parent) {
        if (!n->visible) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CWnd::IsIconic() const {
    if (node_ == nullptr || !node_->isDialog) {
        return FALSE;
    }
    platform::Backend* backend = platform::CurrentBackend();
    return backend != nullptr && backend->IsIconic(*node_) ? TRUE : FALSE;
}

void CWnd::GetClientRect(LPRECT rect) const {
    if (rect == nullptr) {
        return;
    }
    *rect = RECT{};
    if (node_ == nullptr) {
        return;
    }
    if (node_->isDialog) {
        // The size is computed from the template's dialog units, not asked of the backend. Left
        // and top stay 0, so right and bottom equal the width and height.
        const auto px = platform::DialogUnitsToPixels(
            {0, 0, node_->dialogTemplate->cx, node_->dialogTemplate->cy}, node_->baseUnits);
        rect->right = px.width;
        rect->bottom = px.height;
    } else if (node_->control != nullptr && node_->parent != nullptr) {
        // Base units are set on dialog records, so a control must be converted with those of its
        // parent.
        const auto px =
            platform::DialogUnitsToPixels(node_->control->rect, node_->parent->baseUnits);
        rect->right = px.width;
        rect->bottom = px.height;
    }
}

void CWnd::Invalidate(BOOL) {
    if (node_ != nullptr) {
        Notify(node_, platform::NodeChange::Repaint);
    }
}

BOOL CWnd::DestroyWindow() {
    CWnd* dialog = node_ != nullptr && node_->isDialog ? node_->dialog : nullptr;
    // Forwards to the dialog's own object when this one is merely another view of the same record.
    // The comparison with this stops endless recursion when the dialog itself calls the base
    // version, which then returns FALSE.
    if (dialog != nullptr && dialog != this) {
        return dialog->DestroyWindow();
    }
    return FALSE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, void*) {
    platform::Backend* backend = platform::CurrentBackend();
    if (backend == nullptr) {
        return 0;
    }
    // The original platform raises periods below 10 ms to 10 ms.
    backend->SetTimer(*this, id, elapseMs < 10 ? 10 : elapseMs);
    return id;
}

UINT_PTR CWnd::SetCoalescableTimer(UINT_PTR id, UINT elapseMs) {
    platform::Backend* backend = platform::CurrentBackend();
    if (backend == nullptr) {
        return 0;
    }
    // Uses the same lower limit as SetTimer: a period of 3 becomes 10, and 250 stays 250.
    backend->SetCoalescableTimer(*this, id, elapseMs < 10 ? 10 : elapseMs);
    return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    platform::Backend* backend = platform::CurrentBackend();
    return backend != nullptr && backend->KillTimer(*this, id) ? TRUE : FALSE;
}

int CWnd::MessageBox(const std::u16string& text, const std::u16string& caption, UINT type) {
    std::u16string shownCaption = caption;
    if (shownCaption.empty()) {
        CWinApp* app = AfxGetApp();
        shownCaption = app != nullptr ? app->AppName() : u"Vellicor";
    }
    return ShowMessageBox(this, text, shownCaption, type);
}

namespace {
std::unique_ptr<CMenu> DefaultSystemMenu() {
    auto menu = std::make_unique<CMenu>();
    menu->AppendMenu(MF_STRING, SC_MOVE, u"移动(&M)");
    menu->AppendMenu(MF_STRING, SC_CLOSE, u"关闭(&C)\tAlt+F4");
    return menu;
}
}  // namespace

CMenu* CWnd::GetSystemMenu(BOOL revert) {
    if (node_ == nullptr || !node_->isDialog || (node_->style & WS_SYSMENU) == 0) {
        return nullptr;
    }
    // The menu is built on first request and owned by the record. A revert replaces it and frees
    // the old one, so pointers from earlier calls become invalid, as do changes made to that menu.
    if (revert != FALSE || node_->systemMenu == nullptr) {
        node_->systemMenu = DefaultSystemMenu();
        if (revert != FALSE) {
            return nullptr;
        }
    }
    return node_->systemMenu.get();
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    if (node_ == nullptr) {
        return nullptr;
    }
    // A reference to the chosen slot lets the same lines read the old handle and store the new
    // one; the record does not own either icon.
    HICON& slot = bigIcon != FALSE ? node_->bigIcon : node_->smallIcon;
    HICON previous = slot;
    slot = icon;
    Notify(node_, platform::NodeChange::Icon);
    return previous;
}

HICON CWnd::GetIcon(BOOL bigIcon) const {
    if (node_ == nullptr) {
        return nullptr;
    }
    return bigIcon != FALSE ? node_->bigIcon : node_->smallIcon;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // Whether a handler ran is reported apart from its result, so a handler that returns 0 still
    // keeps the message from DefWindowProc.
    if (OnWndMsg(message, wParam, lParam, &result)) {
        return result;
    }
    return DefWindowProc(message, wParam, lParam);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Walks from the most derived class's map towards the root and stops at the first match, so a
    // derived entry hides a base entry for the same message.
    for (const platform::MessageMap* map = GetMessageMap(); map != nullptr;
         map = map->base != nullptr ? map->base() : nullptr) {
        for (const platform::MessageMapEntry* e = map->entries; e->handler != nullptr; ++e) {
            if (e->message != message) {
                continue;
            }
            // Commands must also match the notification code in the high word and the id in the
            // low word: EN_CHANGE from control 5 arrives as 0x03000005. The entry's id is cut to
            // 16 bits for the comparison, so -1 matches 0xFFFF.
            if (message == WM_COMMAND &&
                (e->code != HIWORD(wParam) || static_cast<WORD>(e->id) != LOWORD(wParam))) {
                continue;
            }
            *result = e->handler(*this, wParam, lParam);
            return TRUE;
        }
    }
    return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_CTLCOLOR:
            return reinterpret_cast<LRESULT>(platform::DefaultDialogBrush());
        case WM_SYSCOMMAND:
            // The low four bits are masked off before comparing, so 0xF063 still counts as
            // SC_CLOSE (0xF060). Sending WM_CLOSE, rather than destroying at once, gives the
            // class's own close handler its turn.
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                SendMessage(WM_CLOSE);
            }
            return 0;
        case WM_CLOSE:
            // The call is virtual, so a derived class's override decides how the window ends.
            DestroyWindow();
            return 0;
        case WM_ICONERASEBKGND:
            // Here wParam carries the device context, which is told that the icon background has
            // been dealt with. The result is 1 even without one.
            if (wParam != 0) {
                CDC::FromHandle(reinterpret_cast<HDC>(wParam))->NoteIconBackgroundErased();
            }
            return 1;
        default:
            return 0;
    }
}

const platform::MessageMap* CWnd::GetThisMessageMap() {
    return &rootMap;
}
const platform::MessageMap* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

void CWnd::OnTimer(UINT_PTR id) {
    // The default handlers call DefWindowProc directly. Going through SendMessage would find the
    // overriding handler in the message map again and recurse without end.
    DefWindowProc(WM_TIMER, id, 0);
}
void CWnd::OnSysCommand(UINT id, LPARAM lParam) {
    DefWindowProc(WM_SYSCOMMAND, id, lParam);
}
void CWnd::OnPaint() {
    // Nothing is drawn here; constructing and destroying the paint context is all the default
    // does.
    CPaintDC dc(this);
}
void CWnd::OnClose() {
    DefWindowProc(WM_CLOSE, 0, 0);
}
HCURSOR CWnd::OnQueryDragIcon() {
    return nullptr;
}
HBRUSH CWnd::OnCtlColor(CDC* dc, CWnd* control, UINT) {
    // The brush travels through LRESULT as an integer and is cast back here. The control kind is
    // not used, since the default brush is the same for all kinds.
    return reinterpret_cast<HBRUSH>(DefWindowProc(WM_CTLCOLOR, reinterpret_cast<WPARAM>(dc),
                                                  reinterpret_cast<LPARAM>(control)));
}
