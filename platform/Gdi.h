#pragma once
// Device contexts and rectangles, as far as the windows of this program paint: the text colour
// and background mode a window chooses for a control, and an icon drawn while minimised.

#include <vector>

#include "platform/WinTypes.h"

class CWnd;

class CRect : public RECT {
  public:
    CRect() = default;
    CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    operator LPRECT() { return this; }
};

class CDC {
  public:
    struct DrawnIcon {
        int x;
        int y;
        HICON icon;
    };

    CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    virtual ~CDC() = default;

    // Both return the previous value.
    COLORREF SetTextColor(COLORREF color);
    int SetBkMode(int mode);
    COLORREF GetTextColor() const { return textColor_; }
    int GetBkMode() const { return bkMode_; }
    // True once a handler has chosen a text colour.
    bool TextColorChosen() const { return textColorChosen_; }

    HDC GetSafeHdc() const { return reinterpret_cast<HDC>(const_cast<CDC*>(this)); }
    static CDC* FromHandle(HDC dc) { return reinterpret_cast<CDC*>(dc); }

    BOOL DrawIcon(int x, int y, HICON icon);
    const std::vector<DrawnIcon>& DrawnIcons() const { return drawnIcons_; }
    // Set by the default handling of WM_ICONERASEBKGND with this context.
    void NoteIconBackgroundErased() { iconBackgroundErased_ = true; }
    bool IconBackgroundErased() const { return iconBackgroundErased_; }

  private:
    COLORREF textColor_ = RGB(0, 0, 0);
    int bkMode_ = OPAQUE;
    bool textColorChosen_ = false;
    bool iconBackgroundErased_ = false;
    std::vector<DrawnIcon> drawnIcons_;
};

// The device context of one WM_PAINT: what was drawn is handed to the backend when it goes.
class CPaintDC : public CDC {
  public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC() override;

  private:
    CWnd* window_;
};

// Icon sizes of the system: 32 by 32 pixels.
int GetSystemMetrics(int index);
