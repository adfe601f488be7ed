#pragma once
// Control classes bound to a dialog's controls by id (DDX_Control). They keep no state of their
// own: every call works on the control's window record, so a bound member and the object
// GetDlgItem returns always agree.

#include <string>

#include "platform/Wnd.h"

class CStatic : public CWnd {};

class CButton : public CWnd {};

class CEdit : public CWnd {};

class CComboBox : public CWnd {
  public:
    void ResetContent();
    // Returns the new item's index (its sorted place for a CBS_SORT list), or CB_ERR.
    int AddString(const std::u16string& text);
    int InsertString(int index, const std::u16string& text);
    // Selects the item and returns its index; an index outside the list (-1 included) clears
    // the selection and returns CB_ERR.
    int SetCurSel(int index);
    int GetCurSel() const;  // CB_ERR (-1) when nothing is selected
    int GetCount() const;
    // The item's text; empty when index is outside the list.
    std::u16string GetLBText(int index) const;
    // The item's length with its text in out, or CB_ERR.
    int GetLBText(int index, std::u16string& out) const;
};
