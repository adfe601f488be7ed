#pragma once
// Dialog templates as data: what a resource script would say about a dialog and its controls.
// The backends build windows from these; the resource library holds the program's own.

#include <span>
#include <string_view>

#include "platform/WinTypes.h"

namespace platform {

enum class ControlKind {
    GroupBox,
    Static,
    Edit,
    PushButton,
    ComboBox,
    Picture,  // a static showing an icon (SS_ICON) or a bitmap (SS_BITMAP) resource
};

// A rectangle in dialog units: x, y of the top-left corner, then width and height.
struct DialogRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

struct ControlTemplate {
    int id = IDC_STATIC;  // IDC_STATIC (-1) for controls without an id
    ControlKind kind = ControlKind::Static;
    std::u16string_view text;  // caption; empty for pictures
    DialogRect rect;
    DWORD style =
        0;  // WS_*, SS_*, ES_*, BS_*, CBS_*; WS_VISIBLE and WS_DISABLED give the start state
    DWORD exStyle = 0;  // WS_EX_*
    UINT imageId = 0;   // icon or bitmap resource of a picture
};

struct DialogTemplate {
    UINT id = 0;
    std::u16string_view caption;
    int cx = 0;  // client size in dialog units
    int cy = 0;
    std::u16string_view fontName;
    int pointSize = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::span<const ControlTemplate> controls;  // template order, which is the tab order
};

// The conversion of dialog units to pixels: a horizontal unit is a quarter of the font's
// average character width, a vertical unit an eighth of its height, each product rounded.
struct BaseUnits {
    int cx = 6;
    int cy = 13;
};

constexpr int MulDivRounded(int value, int numerator, int denominator) {
    const long long p = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(p >= 0 ? (p + half) / denominator : (p - half) / denominator);
}

// Base units from font metrics as the dialog manager measures them: the width of the 52 Latin
// letters A-Z a-z, averaged and rounded, and the font's line height.
constexpr BaseUnits BaseUnitsFromMetrics(int widthOf52Letters, int fontHeight) {
    return BaseUnits{(widthOf52Letters / 26 + 1) / 2, fontHeight};
}

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

constexpr PixelRect DialogUnitsToPixels(const DialogRect& r, const BaseUnits& units) {
    return PixelRect{MulDivRounded(r.x, units.cx, 4), MulDivRounded(r.y, units.cy, 8),
                     MulDivRounded(r.cx, units.cx, 4), MulDivRounded(r.cy, units.cy, 8)};
}

}  // namespace platform
