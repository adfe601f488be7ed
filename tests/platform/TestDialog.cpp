/*
 * Ties the window messages and control notifications to the CTestDlg handlers, whose bodies sit in
 * the header.
 */
#include "tests/platform/TestDialog.h"

namespace testdlg {

BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
ON_WM_TIMER()
ON_WM_CTLCOLOR()
ON_BN_CLICKED(kButton, &CTestDlg::OnButton)
ON_CBN_SELCHANGE(kCombo, &CTestDlg::OnComboChange)
ON_MESSAGE(WM_PING, &CTestDlg::OnPing)
ON_MESSAGE(WM_NESTED, &CTestDlg::OnNested)
END_MESSAGE_MAP()

}  // namespace testdlg
