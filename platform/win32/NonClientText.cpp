/*
 * Finds out by drawing whether a system font shows a text and, where it does not, paints window
 * titles and system menu items in another face. FontDraws compares pictures of characters with the
 * face's missing-character box, and OwnFontFor turns the answer into a font the caller must
 * delete, or null. Titles go through a window subclass that paints over the system's caption; menu
 * items carry a mark in their item data that measuring and drawing check first. System metrics are
 * read afresh for each use, while FontDraws keeps its answers per face for the life of the
 * process.
 */
#include "platform/win32/NonClientText.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "platform/win32/TopDownBitmap.h"

namespace platform::win32 {
namespace {

// Marks a window whose title we draw where needed.
constexpr wchar_t kTitleProperty[] = L"VellicorTitle";

// Works because wchar_t has 16 bits on Windows. The pointer belongs to the string and is good only
// while that lives unchanged.
const wchar_t* W(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::u16string FaceOf(const LOGFONTW& font) {
    return std::u16string(reinterpret_cast<const char16_t*>(font.lfFaceName));
}

// cbSize has to be set before the call, which checks it. If the call fails the structure stays
// zeroed, so the face names are empty.
NONCLIENTMETRICSW SystemMetrics() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    return metrics;
}

// The pixels of one character, or of the face's glyph 0 (its box for a missing character).
std::vector<std::uint32_t> Rendered(HFONT font, const wchar_t* text, UINT options) {
    constexpr int kSize = 64;
    void* bits = nullptr;
    HBITMAP bitmap = CreateTopDownBitmap(nullptr, kSize, kSize, &bits);
    if (bitmap == nullptr) {
        return {};
    }
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    RECT all{0, 0, kSize, kSize};
    // The opaque rectangle paints the whole square white, so two pictures differ only where the
    // glyphs do. With ETO_GLYPH_INDEX the one unit of text is taken as a glyph number, not as a
    // character.
    ExtTextOutW(dc, 2, 2, ETO_OPAQUE | options, &all, text, 1, nullptr);
    // GDI may batch its drawing; the bits are read directly below, so the batch must be carried
    // out first.
    GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    std::vector<std::uint32_t> copy(pixels, pixels + static_cast<std::ptrdiff_t>(kSize) * kSize);
    // The old objects go back before the deletes, since a bitmap or font should not be deleted
    // while a device context holds it. The font stays the caller's.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return copy;
}

// A character counts as drawn when its picture differs from that of glyph 0 in the same font. The
// loop goes on after a failure, so the remaining characters are put in the cache too.
bool FontDraws(const LOGFONTW& logFont, const std::u16string& text) {
    // Keyed by face and UTF-16 unit alone, so weight and size do not count. No lock guards it:
    // calls must not overlap on different threads.
    static std::map<std::pair<std::u16string, char16_t>, bool> known;
    LOGFONTW sized = logFont;
    // One fixed size for the character and the box makes the pictures comparable, and 16 pixels
    // fit well inside the 64-pixel square.
    sized.lfHeight = -16;
    sized.lfWidth = 0;
    HFONT font = nullptr;
    std::vector<std::uint32_t> missing;
    bool draws = true;
    for (char16_t c : text) {
        // ASCII is taken as drawn. For "Aé" only é is looked up, and a text of plain ASCII never
        // creates a font.
        if (c < 0x80) {
            continue;
        }
        const auto key = std::make_pair(FaceOf(logFont), c);
        if (auto it = known.find(key); it != known.end()) {
            draws = draws && it->second;
            continue;
        }
        // The font and the picture of its box are made at the first character not in the cache,
        // then reused for the rest of the text.
        if (font == nullptr) {
            font = CreateFontIndirectW(&sized);
            const WORD glyph = 0;
            missing = Rendered(font, reinterpret_cast<const wchar_t*>(&glyph), ETO_GLYPH_INDEX);
        }
        const wchar_t ch = static_cast<wchar_t>(c);
        const bool shown = Rendered(font, &ch, 0) != missing;
        known[key] = shown;
        draws = draws && shown;
    }
    if (font != nullptr) {
        DeleteObject(font);
    }
    return draws;
}

// The system's font for the text, or the same font in a face that draws it; null when the
// system's own font draws it.
HFONT OwnFontFor(const LOGFONTW& system, const std::u16string& text) {
    if (FontDraws(system, text)) {
        return nullptr;
    }
    const std::u16string face = FaceWithGlyphs(FaceOf(system), text);
    if (face == FaceOf(system)) {
        return nullptr;  // no installed face has them either
    }
    LOGFONTW own = system;
    // copy() writes no terminator, so the array is cleared first and at most LF_FACESIZE - 1 = 31
    // units are copied, which leaves the last one zero.
    std::fill(std::begin(own.lfFaceName), std::end(own.lfFaceName), L'\0');
    face.copy(reinterpret_cast<char16_t*>(own.lfFaceName), LF_FACESIZE - 1);
    return CreateFontIndirectW(&own);
}

std::u16string TextOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // The length leaves out the terminating zero, which GetWindowTextW also writes: a title of 5
    // units needs 6. The resize below drops it again, and a failed read gives an empty text.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    const int got = GetWindowTextW(window, reinterpret_cast<wchar_t*>(text.data()), length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return text;
}

// The title bar's text area in window coordinates: between the frame, the icon and the buttons.
RECT CaptionRect(HWND window, DWORD style) {
    RECT windowRect{};
    GetWindowRect(window, &windowRect);
    POINT client{0, 0};
    ClientToScreen(window, &client);
    // The client area's offset from the window's corner gives the border: a window at x 100 whose
    // client area starts at 103 has a frame of 3.
    const int frame = client.x - windowRect.left;
    const int bottom = client.y - windowRect.top;
    // The caption is measured upwards from the client area: with the client 22 below the window's
    // top and a caption of 19, the rectangle runs from 4 to 21.
    RECT rect{frame, bottom - GetSystemMetrics(SM_CYCAPTION) + 1,
              windowRect.right - windowRect.left - frame, bottom - 1};
    // Either a minimize or a maximize box makes room for both. With a system menu as well that is
    // 3 buttons, and at a button width of 18 the right edge moves in by 3 * 19 = 57.
    int buttons = (style & WS_SYSMENU) != 0 ? 1 : 0;
    if ((style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) != 0) {
        buttons += 2;
    }
    rect.right -= buttons * (GetSystemMetrics(SM_CXSIZE) + 1);
    return rect;
}

// Leaves the system's caption alone when OwnFontFor gives null. Otherwise it redraws the whole
// bar, so it must run after the system has painted.
void DrawTitle(HWND window, bool active) {
    const std::u16string title = TextOf(window);
    const NONCLIENTMETRICSW metrics = SystemMetrics();
    HFONT font = OwnFontFor(metrics.lfCaptionFont, title);
    if (font == nullptr) {
        return;
    }
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    RECT rect = CaptionRect(window, style);
    const bool icon =
        (style & WS_SYSMENU) != 0 && SendMessageW(window, WM_GETICON, ICON_SMALL, 0) != 0;
    // The bar and the icon as the system draws them, then the text in our face.
    UINT flags = (active ? DC_ACTIVE : 0) | (icon ? DC_ICON : 0);
    BOOL gradient = FALSE;
    if (SystemParametersInfoW(SPI_GETGRADIENTCAPTIONS, 0, &gradient, 0) && gradient) {
        flags |= DC_GRADIENT;
    }
    // The window's device context has its origin at the window's corner, frame included, which is
    // why CaptionRect works in window coordinates.
    HDC dc = GetWindowDC(window);
    // DC_TEXT is left out of the flags, so the bar comes without the system's own text under ours.
    DrawCaption(window, dc, &rect, flags);
    RECT text = rect;
    // With a 16-pixel icon the text starts 16 + 2 + 2 = 20 pixels in, without one 2 pixels in.
    text.left += (icon ? GetSystemMetrics(SM_CXSMICON) + 2 : 0) + 2;
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    DrawTextW(dc, W(title), -1, &text,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX | DT_LEFT);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    DeleteObject(font);
}

LRESULT CALLBACK TitleSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                               DWORD_PTR) {
    // The default handling comes first: it paints the caption that DrawTitle covers, and on
    // WM_SETTEXT it stores the title that DrawTitle reads back.
    const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
    switch (message) {
        case WM_NCPAINT:
        case WM_SETTEXT:
            DrawTitle(window, GetActiveWindow() == window);
            break;
        case WM_NCACTIVATE:
            // During WM_NCACTIVATE the new state is in wParam, so that is used rather than asking
            // which window is active.
            DrawTitle(window, wParam != FALSE);
            break;
        case WM_NCDESTROY:
            RemovePropW(window, kTitleProperty);
            // The procedure and the id 1 must match those given to SetWindowSubclass, or nothing
            // is removed.
            RemoveWindowSubclass(window, TitleSubclass, 1);
            break;
        default:
            break;
    }
    return result;
}

// The menu items we draw carry this mark in their item data.
constexpr ULONG_PTR kOwnItem = 0x56454C4C;

// Takes at most 127 units, as the buffer of 128 includes the terminating zero. An unknown id gives
// an empty text.
std::u16string MenuText(HMENU menu, UINT id) {
    wchar_t text[128] = {};
    const int n = GetMenuStringW(menu, id, text, 128, MF_BYCOMMAND);
    return std::u16string(reinterpret_cast<const char16_t*>(text), n > 0 ? n : 0);
}

}  // namespace

bool FaceDraws(const std::u16string& face, const std::u16string& text) {
    LOGFONTW font = SystemMetrics().lfMessageFont;
    std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), L'\0');
    face.copy(reinterpret_cast<char16_t*>(font.lfFaceName), LF_FACESIZE - 1);
    return FontDraws(font, text);
}

void DrawTitleWhereNeeded(NativeWindow dialog) {
    if (SetWindowSubclass(static_cast<HWND>(dialog), TitleSubclass, 1, 0)) {
        // The property is set only once the subclass is in place, so TitleFace reports another
        // face only for windows whose title is really drawn here.
        SetPropW(static_cast<HWND>(dialog), kTitleProperty, reinterpret_cast<HANDLE>(1));
    }
}

void AppendMenuItemWhereNeeded(NativeWindow window, std::uintptr_t id, const std::u16string& text) {
    HMENU menu = GetSystemMenu(static_cast<HWND>(window), FALSE);
    if (menu == nullptr) {
        return;
    }
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_ID | MIIM_STRING | MIIM_FTYPE;
    item.wID = static_cast<UINT>(id);
    item.fType = MFT_STRING;
    // dwTypeData is a pointer to non-const text, hence the copy, which must live until the insert
    // below.
    std::u16string copy = text;
    item.dwTypeData = reinterpret_cast<wchar_t*>(copy.data());
    // The string is kept for an owner-drawn item as well: MenuText asks the menu for it when the
    // item is measured and drawn.
    if (!FontDraws(SystemMetrics().lfMenuFont, text)) {
        item.fMask |= MIIM_DATA;
        item.fType = MFT_OWNERDRAW;
        item.dwItemData = kOwnItem;
    }
    // Inserting by position at the current item count puts the item last.
    InsertMenuItemW(menu, static_cast<UINT>(GetMenuItemCount(menu)), TRUE, &item);
}

bool MeasureOwnMenuItem(NativeWindow window, void* measureItem) {
    auto* measure = static_cast<MEASUREITEMSTRUCT*>(measureItem);
    if (measure->CtlType != ODT_MENU || measure->itemData != kOwnItem) {
        return false;
    }
    // The text is asked of the window's system menu, whose items these are.
    HMENU menu = GetSystemMenu(static_cast<HWND>(window), FALSE);
    const std::u16string text = menu != nullptr ? MenuText(menu, measure->itemID) : u"";
    const NONCLIENTMETRICSW metrics = SystemMetrics();
    HFONT font = OwnFontFor(metrics.lfMenuFont, text);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    RECT rect{0, 0, 0, 0};
    DrawTextW(dc, W(text), -1, &rect, DT_SINGLELINE | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    if (font != nullptr) {
        DeleteObject(font);
    }
    // One check mark's width on each side: a text of 60 with a mark of 15 gives 90, and
    // DrawOwnMenuItem starts the text at 15.
    measure->itemWidth = static_cast<UINT>(rect.right + 2 * GetSystemMetrics(SM_CXMENUCHECK));
    measure->itemHeight =
        static_cast<UINT>(std::max(static_cast<int>(rect.bottom) + 4, GetSystemMetrics(SM_CYMENU)));
    return true;
}

// For a menu, hwndItem holds the menu's handle, so unlike measuring this needs no window. A null
// font leaves the device context's own font in use.
bool DrawOwnMenuItem(void* drawItem) {
    auto* draw = static_cast<DRAWITEMSTRUCT*>(drawItem);
    if (draw->CtlType != ODT_MENU || draw->itemData != kOwnItem) {
        return false;
    }
    auto menu = reinterpret_cast<HMENU>(draw->hwndItem);
    const std::u16string text = MenuText(menu, draw->itemID);
    const bool selected = (draw->itemState & ODS_SELECTED) != 0;
    const bool disabled = (draw->itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
    FillRect(draw->hDC, &draw->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_MENU));
    const NONCLIENTMETRICSW metrics = SystemMetrics();
    HFONT font = OwnFontFor(metrics.lfMenuFont, text);
    HGDIOBJ old = font != nullptr ? SelectObject(draw->hDC, font) : nullptr;
    SetBkMode(draw->hDC, TRANSPARENT);
    // Disabled wins over selected: a grayed item under the cursor keeps its gray text on the
    // highlight.
    SetTextColor(draw->hDC, GetSysColor(disabled   ? COLOR_GRAYTEXT
                                        : selected ? COLOR_HIGHLIGHTTEXT
                                                   : COLOR_MENUTEXT));
    RECT rect = draw->rcItem;
    rect.left += GetSystemMetrics(SM_CXMENUCHECK);
    const UINT hidePrefix = (draw->itemState & ODS_NOACCEL) != 0 ? DT_HIDEPREFIX : 0;
    DrawTextW(draw->hDC, W(text), -1, &rect, DT_SINGLELINE | DT_VCENTER | hidePrefix);
    if (old != nullptr) {
        SelectObject(draw->hDC, old);
    }
    if (font != nullptr) {
        DeleteObject(font);
    }
    return true;
}

// Makes the same choice as DrawTitle, from the current title and metrics, and reads the face back
// from the font it would use.
std::u16string TitleFace(NativeWindow window) {
    const NONCLIENTMETRICSW metrics = SystemMetrics();
    const std::u16string title = TextOf(static_cast<HWND>(window));
    HFONT font = GetPropW(static_cast<HWND>(window), kTitleProperty) != nullptr
                     ? OwnFontFor(metrics.lfCaptionFont, title)
                     : nullptr;
    if (font == nullptr) {
        return FaceOf(metrics.lfCaptionFont);
    }
    LOGFONTW chosen{};
    GetObjectW(font, sizeof chosen, &chosen);
    DeleteObject(font);
    return FaceOf(chosen);
}

std::u16string MenuItemFace(NativeWindow window, std::uintptr_t id) {
    HMENU menu = GetSystemMenu(static_cast<HWND>(window), FALSE);
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE | MIIM_DATA;
    const NONCLIENTMETRICSW metrics = SystemMetrics();
    // An item that is absent, drawn by the system or without our mark is reported in the menu
    // font's face.
    if (menu == nullptr || !GetMenuItemInfoW(menu, static_cast<UINT>(id), FALSE, &item) ||
        (item.fType & MFT_OWNERDRAW) == 0 || item.dwItemData != kOwnItem) {
        return FaceOf(metrics.lfMenuFont);
    }
    HFONT font = OwnFontFor(metrics.lfMenuFont, MenuText(menu, static_cast<UINT>(id)));
    if (font == nullptr) {
        return FaceOf(metrics.lfMenuFont);
    }
    LOGFONTW chosen{};
    GetObjectW(font, sizeof chosen, &chosen);
    DeleteObject(font);
    return FaceOf(chosen);
}

}  // namespace platform::win32
