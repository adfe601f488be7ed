#pragma once
// The About box: program name, version and pictures from its template; nothing of its own.

#include "platform/Dialog.h"

class CAboutDlg : public CDialog {
  public:
    static constexpr UINT IDD = 100;

    CAboutDlg() : CDialog(IDD) {}

  protected:
    DECLARE_MESSAGE_MAP()
};
