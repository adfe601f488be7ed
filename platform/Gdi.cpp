/*
 * Device contexts here only record what a window's handlers choose and draw; the record goes to
 * the backend when a CPaintDC is destroyed.
 */
#include "platform/Gdi.h"

#include "platform/Backend.h"

COLORREF CDC::SetTextColor(COLORREF color) {
    const COLORREF previous = textColor_;
    textColor_ = color;
    // Set whatever the colour is, so choosing the default black still counts as a choice.
    textColorChosen_ = true;
    return previous;
}

int CDC::SetBkMode(int mode) {
    const int previous = bkMode_;
    bkMode_ = mode;
    return previous;
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
    if (icon == nullptr) {
        return FALSE;
    }
    drawnIcons_.push_back(DrawnIcon{x, y, icon});
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* window) : window_(window) {}

CPaintDC::~CPaintDC() {
    // Without a backend or a window the recorded drawing is dropped.
    if (platform::Backend* backend = platform::CurrentBackend(); backend != nullptr && window_) {
        backend->Painted(*window_, *this);
    }
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        default:
            return 0;
    }
}
