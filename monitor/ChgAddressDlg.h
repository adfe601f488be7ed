#pragma once
// The change-address dialog: shows the address in use and takes the new one. Its OK button
// writes the new address into the transmitter's address register; the outcome comes later
// through the transaction engine (HandleAddressChangeOutcome).

#include "platform/Dialog.h"

class CChgAddressDlg : public CDialog {
  public:
    static constexpr UINT IDD = 129;

    explicit CChgAddressDlg(CWnd* parent = nullptr) : CDialog(IDD, parent) {}
    ~CChgAddressDlg() override = default;

    // Run-time class information: the class's own name; its base is CDialog, and it is not
    // created dynamically.
    static const char* GetRuntimeClassName() { return "CChgAddressDlg"; }

    CStatic oldAddressText;  // 1047
    CEdit newAddressEdit;    // 1043

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    // The OK button "确定": checks both addresses and sends the write.
    void OnConfirm();

    DECLARE_MESSAGE_MAP()
};
