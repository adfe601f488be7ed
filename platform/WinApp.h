#pragma once
// CWinApp: the one application object. Its constructor makes it the current application, so
// that every part of the program can reach it through AfxGetApp().

#include <string>

#include "platform/WinTypes.h"

class CWnd;

class CWinApp {
  public:
    CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp();

    virtual BOOL InitInstance();

    // Kept for the start-up sequence; the program stores no settings, so the key is never used.
    void SetRegistryKey(const std::u16string& key) { registryKey_ = key; }
    const std::u16string& RegistryKey() const { return registryKey_; }

    // The application's name: the default caption of message boxes.
    const std::u16string& AppName() const { return appName_; }
    void SetAppName(const std::u16string& name) { appName_ = name; }

    // The icon resource's handle, or null when there is no such icon.
    HICON LoadIcon(UINT iconId) const;

    CWnd* m_pMainWnd = nullptr;

  private:
    std::u16string registryKey_;
    std::u16string appName_ = u"Vellicor";
};

// The current application object, or null when none exists.
CWinApp* AfxGetApp();
// The application's main window, or null.
CWnd* AfxGetMainWnd();

// An icon resource's handle without an application object; null for an unknown id.
HICON LoadIconResource(UINT iconId);

// Start-up pieces of the original platform that need nothing here.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
void AfxEnableControlContainer();
