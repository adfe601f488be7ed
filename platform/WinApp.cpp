/*
 * Keeps a pointer to the application object constructed last and hands out icon handles by
 * resource id. The constructor sets that pointer and the free accessors read it, while LoadIcon
 * shares one process-wide handle table with LoadIconResource.
 */
#include "platform/WinApp.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/Resources.h"

namespace {
CWinApp* currentApp = nullptr;
}

CWinApp::CWinApp() {
    currentApp = this;
}

CWinApp::~CWinApp() {
    // An object that a later one has replaced must leave the newer pointer in place.
    if (currentApp == this) {
        currentApp = nullptr;
    }
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

HICON CWinApp::LoadIcon(UINT iconId) const {
    return LoadIconResource(iconId);
}

CWinApp* AfxGetApp() {
    return currentApp;
}

CWnd* AfxGetMainWnd() {
    return currentApp != nullptr ? currentApp->m_pMainWnd : nullptr;
}

HICON LoadIconResource(UINT iconId) {
    if (!platform::HasIconResource(iconId)) {
        return nullptr;
    }
    // One handle per icon for the life of the process, as a shared icon resource is.
    static std::mutex mutex;
    // Held by pointer and not freed, so handles stay valid during static destruction.
    static auto* handles = new std::map<UINT, std::unique_ptr<HICON__>>;
    std::lock_guard lock(mutex);
    auto& handle = (*handles)[iconId];
    if (handle == nullptr) {
        handle = std::make_unique<HICON__>(HICON__{iconId});
    }
    return handle.get();
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    return init != nullptr;
}

void AfxEnableControlContainer() {}
