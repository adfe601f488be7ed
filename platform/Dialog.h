#pragma once
// CDialog: a window built from a dialog template. DoModal creates it, runs OnInitDialog and a
// nested loop until EndDialog; EndDialog from inside a handler only marks the end, and DoModal
// returns once the current message has been handled. Enter sends IDOK (or the default
// button's id), Escape and the close box IDCANCEL; unhandled IDOK and IDCANCEL commands reach
// the virtual OnOK and OnCancel, which end the dialog with that result.

#include <memory>
#include <string>

#include "platform/Controls.h"
#include "platform/DialogTemplate.h"
#include "platform/Wnd.h"

class CDataExchange {
  public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// Binds control to the dialog's control with this id (once; later exchanges change nothing).
// An id the template lacks raises std::logic_error.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
// Moves a control's text into value (saving) or value into the control.
void DDX_Text(CDataExchange* dx, int id, std::u16string& value);

class CDialog : public CWnd {
  public:
    // The template is looked up by id in the program's resources when the window is created.
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    // A template of the caller's own (kept by reference; it must outlive the dialog).
    explicit CDialog(const platform::DialogTemplate& dialogTemplate, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog modally; returns the EndDialog result, or -1 when the window could not be
    // created (unknown template, no backend).
    virtual INT_PTR DoModal();
    // Creates the window modelessly, runs OnInitDialog and shows it; FALSE when it could not.
    BOOL Create();

    // Marks the dialog for ending with this result.
    void EndDialog(int result);

    // Destroys the window (not the object); the bound control objects are released.
    BOOL DestroyWindow() override;

    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    virtual BOOL OnInitDialog();

    UINT TemplateId() const { return templateId_; }
    const platform::DialogTemplate* Template() const;
    CWnd* Owner() const { return parent_; }
    bool EndRequested() const { return endRequested_; }
    INT_PTR Result() const { return result_; }
    bool InModalLoop() const { return inModalLoop_; }

  protected:
    virtual void DoDataExchange(CDataExchange* dx);
    virtual void OnOK();
    virtual void OnCancel();
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

  private:
    LRESULT HandleInitDialog(WPARAM, LPARAM);
    bool CreateWindowFromTemplate();

    UINT templateId_ = 0;
    const platform::DialogTemplate* explicitTemplate_ = nullptr;
    CWnd* parent_ = nullptr;
    bool endRequested_ = false;
    bool inModalLoop_ = false;
    INT_PTR result_ = 0;
    std::unique_ptr<platform::WindowNode> window_;
};
