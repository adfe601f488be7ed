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

    CWnd* m_pMainWnd = nullptr;

private:
    std::u16string registryKey_;
};

// The current application object, or null when none exists.
CWinApp* AfxGetApp();
