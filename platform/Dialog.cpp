/*
 * Builds a dialog from its template as a tree of window records, runs it and takes it apart again.
 * Each control starts with a generic object owned by its record, which DDX_Control can replace
 * with a member of the dialog. DoModal and Create both send WM_INITDIALOG once the tree is
 * complete, and its default handling runs DoDataExchange to fill the controls. EndDialog only
 * records the result and tells the backend; DestroyWindow detaches the objects before the records
 * are freed.
 */
#include "platform/Dialog.h"

#include <stdexcept>
#include <string>

#include "platform/Backend.h"
#include "platform/Resources.h"
#include "platform/WindowNode.h"
#include "platform/WindowRegistry.h"

namespace {

// Every kind yields an object, with CStatic as the fallback, because DestroyWindow uses each
// control's generic object without a null check.
std::unique_ptr<CWnd> GenericObjectFor(platform::ControlKind kind) {
    switch (kind) {
        case platform::ControlKind::Edit:
            return std::make_unique<CEdit>();
        case platform::ControlKind::PushButton:
        case platform::ControlKind::GroupBox:
            return std::make_unique<CButton>();
        case platform::ControlKind::ComboBox:
            return std::make_unique<CComboBox>();
        default:
            return std::make_unique<CStatic>();
    }
}

}  // namespace

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    platform::WindowNode* dialog =
        dx != nullptr && dx->m_pDlgWnd != nullptr ? dx->m_pDlgWnd->Node() : nullptr;
    platform::WindowNode* node = dialog != nullptr ? platform::FindChild(*dialog, id) : nullptr;
    if (node == nullptr) {
        throw std::logic_error("DDX_Control: the dialog has no control " + std::to_string(id));
    }
    // UpdateData runs the exchange again on each call, so binding the same pair a second time must
    // do nothing.
    if (node->object == &control) {
        return;
    }
    if (control.Node() != nullptr) {
        throw std::logic_error("DDX_Control: object already bound, control " + std::to_string(id));
    }
    // From here on the record's object differs from its genericObject, which is how DestroyWindow
    // recognises a bound member. The generic object stays owned by the record.
    platform::WindowAccess::Attach(control, node);
    platform::detail::MarkWindowCreated(control);
    node->object = &control;
}

void DDX_Text(CDataExchange* dx, int id, std::u16string& value) {
    if (dx == nullptr || dx->m_pDlgWnd == nullptr) {
        return;
    }
    // A nonzero flag copies from the control into value, FALSE from value into the control.
    if (dx->m_bSaveAndValidate != FALSE) {
        value = dx->m_pDlgWnd->GetDlgItemText(id);
    } else {
        dx->m_pDlgWnd->SetDlgItemText(id, value);
    }
}

CDialog::CDialog(UINT templateId, CWnd* parent) : templateId_(templateId), parent_(parent) {}

// Only the template's address is kept, and the window records point into it too, so it must
// outlive the dialog's window.
CDialog::CDialog(const platform::DialogTemplate& dialogTemplate, CWnd* parent)
    : templateId_(dialogTemplate.id), explicitTemplate_(&dialogTemplate), parent_(parent) {}

CDialog::~CDialog() {
    DestroyWindow();
}

const platform::DialogTemplate* CDialog::Template() const {
    return explicitTemplate_ != nullptr ? explicitTemplate_
                                        : platform::FindDialogTemplate(templateId_);
}

bool CDialog::CreateWindowFromTemplate() {
    platform::Backend* backend = platform::CurrentBackend();
    const platform::DialogTemplate* tmpl = Template();
    if (backend == nullptr || tmpl == nullptr || window_ != nullptr) {
        return false;
    }
    // Clears what an earlier run left behind; a stale endRequested_ would make DoModal skip its
    // loop.
    endRequested_ = false;
    result_ = 0;
    auto root = std::make_unique<platform::WindowNode>();
    root->isDialog = true;
    root->dialog = this;
    root->object = this;
    root->dialogTemplate = tmpl;
    root->id = static_cast<int>(tmpl->id);
    root->style = tmpl->style;
    root->text = std::u16string(tmpl->caption);
    root->visible = false;  // shown once initialised
    for (const platform::ControlTemplate& c : tmpl->controls) {
        auto node = std::make_unique<platform::WindowNode>();
        node->parent = root.get();
        node->control = &c;
        node->id = c.id;
        node->kind = c.kind;
        node->style = c.style;
        node->text = std::u16string(c.text);
        node->enabled = (c.style & WS_DISABLED) == 0;
        node->visible = (c.style & WS_VISIBLE) != 0;
        node->genericObject = GenericObjectFor(c.kind);
        node->object = node->genericObject.get();
        platform::WindowAccess::Attach(*node->object, node.get());
        root->children.push_back(std::move(node));
    }
    window_ = std::move(root);
    platform::WindowAccess::Attach(*this, window_.get());
    platform::detail::MarkWindowCreated(*this);
    GetSystemMenu(FALSE);
    // Told last, so the backend sees the complete tree with its objects attached.
    backend->WindowCreated(*window_);
    return true;
}

BOOL CDialog::DestroyWindow() {
    if (window_ == nullptr) {
        return FALSE;
    }
    platform::Backend* backend = platform::CurrentBackend();
    if (backend != nullptr) {
        // The backend hears of it while the records still exist. Marking the window destroyed then
        // releases senders with calls still queued for it, before the objects lose their records.
        backend->WindowDestroying(*window_);
        backend->KillAllTimers(*this);
    }
    platform::detail::MarkWindowDestroyed(*this);
    for (auto& child : window_->children) {
        // A bound member is not owned by the record and can live on after it, so its timers are
        // stopped and its pointer to the record is cleared.
        if (child->object != nullptr && child->object != child->genericObject.get()) {
            if (backend != nullptr) {
                backend->KillAllTimers(*child->object);
            }
            platform::WindowAccess::Attach(*child->object, nullptr);
        }
        platform::WindowAccess::Attach(*child->genericObject, nullptr);
    }
    platform::WindowAccess::Attach(*this, nullptr);
    window_.reset();
    return TRUE;
}

INT_PTR CDialog::DoModal() {
    if (!CreateWindowFromTemplate()) {
        return -1;
    }
    // The window goes when the loop ends, also when a handler throws.
    struct WindowGuard {
        CDialog& dialog;
        ~WindowGuard() {
            dialog.inModalLoop_ = false;
            dialog.DestroyWindow();
        }
    } guard{*this};
    SendMessage(WM_INITDIALOG, 0, 0);
    // The WM_INITDIALOG handler may already have called EndDialog; the loop is then never entered
    // and that result is returned.
    if (!endRequested_) {
        inModalLoop_ = true;
        if (platform::Backend* backend = platform::CurrentBackend()) {
            backend->RunModalLoop(*this);
        }
    }
    return result_;
}

BOOL CDialog::Create() {
    if (!CreateWindowFromTemplate()) {
        return FALSE;
    }
    SendMessage(WM_INITDIALOG, 0, 0);
    // The handler may have destroyed the window, in which case there is nothing to show, though
    // Create still returns TRUE.
    if (window_ != nullptr) {
        window_->visible = true;
        if (platform::Backend* backend = platform::CurrentBackend()) {
            backend->ShowWindow(*window_);
        }
    }
    return TRUE;
}

// Does not destroy the window itself: for a modal dialog that waits until DoModal returns, so the
// calling handler can still use the controls.
void CDialog::EndDialog(int result) {
    endRequested_ = true;
    result_ = result;
    if (platform::Backend* backend = platform::CurrentBackend()) {
        backend->EndRequested(*this);
    }
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
    // Reads the controls before the end is requested. OnCancel leaves this out, so cancelling
    // copies nothing back.
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    return OnInitDialog();
}

// Sending the command instead of calling OnCancel directly takes the close box through the message
// map, the same way as the Cancel button.
LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        // The dialog manager turns the close box into the Cancel command.
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()
