// The Win32 side of the backend: the only place windows.h meets this code.
#include "platform/win32/Win32Windows.h"

#include <windows.h>

#include "platform/win32/NonClientText.h"
#include "platform/win32/TopDownBitmap.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace platform::win32 {
namespace {

HWND H(NativeWindow window) {
    return static_cast<HWND>(window);
}

// The cast relies on wchar_t being a 16-bit unit on Windows, as char16_t is. The pointer is the
// string's own buffer, so it is valid only while `text` lives unchanged.
const wchar_t* W(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

constexpr wchar_t kServiceClass[] = L"VellicorService";
// The one message-only window that wakes, timers and nudges are addressed to. It stays null until
// CreateServiceWindow has run.
HWND serviceWindow = nullptr;
// Both callbacks are replaced by each CreateServiceWindow call and run from ServiceProcedure; an
// empty one is skipped.
std::function<void()> serveCalls;
std::function<void(std::uintptr_t)> serveTimer;
// Taken from the WM_APP range, which Windows leaves to applications, so no system message shares
// the number.
constexpr UINT kWakeMessage = WM_APP + 1;

// The dialogs of this program: only the service window and these get the dialog manager's keys
// and our window procedure's messages.
DialogEvents* EventsOf(HWND dialog) {
    // Null until WM_INITDIALOG has stored the pointer, and null again once DestroyNativeWindow has
    // cleared it.
    return reinterpret_cast<DialogEvents*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// TRUE says that the message was handled; FALSE lets the dialog manager go on with its default. A
// message's actual result travels separately, through DWLP_MSGRESULT, except for the few messages,
// such as WM_CTLCOLORSTATIC, whose result is returned directly.
INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // lParam is the events pointer CreateDialogFromBytes passed in. Messages that come before
        // this one, while the dialog is being built, find null below and take the default path.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        return FALSE;  // the framework sets the focus when it shows the dialog
    }
    DialogEvents* events = EventsOf(dialog);
    if (events == nullptr) {
        return FALSE;
    }
    switch (message) {
        case WM_COMMAND:
            // lParam is the control's handle, or null when a menu item sent the command; the low
            // word is the id and the high word the notification code.
            events->Command(reinterpret_cast<NativeWindow>(lParam), LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_SYSCOMMAND:
            if (events->SysCommand(static_cast<std::uintptr_t>(wParam))) {
                // Zero tells the sender that the command has been processed; with FALSE instead,
                // the system would carry it out as well, closing or moving the window.
                SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
                return TRUE;
            }
            return FALSE;
        case WM_CLOSE:
            // Reached only when the dialog manager turned the close box into WM_CLOSE itself.
            events->SysCommand(SC_CLOSE);
            return TRUE;
        case WM_CTLCOLORSTATIC: {
            std::uint32_t colour = 0;
            if (!events->StaticTextColour(reinterpret_cast<NativeWindow>(lParam), colour)) {
                return FALSE;
            }
            HDC dc = reinterpret_cast<HDC>(wParam);
            // The colour goes to GDI as it is, so the events must give it in COLORREF order,
            // 0x00BBGGRR: pure red is 0x000000FF, not 0x00FF0000.
            SetTextColor(dc, colour);
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            // The brush paints the static's background and matches the text background set above,
            // so no differently coloured box shows behind the letters. System colour brushes
            // belong to the system and are not deleted.
            return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
        }
        case WM_PAINT:
            events->Painting();
            return FALSE;  // the dialog manager paints the window itself
        case WM_MEASUREITEM:
            return MeasureOwnMenuItem(dialog, reinterpret_cast<void*>(lParam)) ? TRUE : FALSE;
        case WM_DRAWITEM:
            return DrawOwnMenuItem(reinterpret_cast<void*>(lParam)) ? TRUE : FALSE;
        default:
            return FALSE;
    }
}

// Runs on the thread that created the service window, whichever thread posted the message; that is
// how work from other threads reaches this one.
LRESULT CALLBACK ServiceProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kWakeMessage) {
        if (serveCalls) {
            serveCalls();
        }
        return 0;
    }
    if (message == WM_TIMER) {
        if (serveTimer) {
            // wParam is the id that was given to SetThreadTimer.
            serveTimer(static_cast<std::uintptr_t>(wParam));
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A top-down 32-bit DIB section with the pixels; premultiplied alpha is not needed for
// pictures on the dialog's face, which are opaque.
HBITMAP MakeBitmap(const Pixels& pixels) {
    // An empty picture gives null, which callers take as "leave the control or window as it is".
    // Otherwise the bitmap belongs to the caller.
    if (pixels.width <= 0 || pixels.height <= 0 || pixels.data == nullptr) {
        return nullptr;
    }
    void* bits = nullptr;
    HBITMAP bitmap = CreateTopDownBitmap(nullptr, pixels.width, pixels.height, &bits);
    if (bitmap == nullptr || bits == nullptr) {
        return nullptr;
    }
    auto* out = static_cast<std::uint32_t*>(bits);
    const int count = pixels.width * pixels.height;
    for (int i = 0; i < count; ++i) {
        out[i] = pixels.data[i];  // 0xAARRGGBB is BGRA in memory, as the DIB wants
    }
    return bitmap;
}

// The bitmap drawn at another size, smoothed (halftone), for a picture static of that size.
HBITMAP MakeScaledBitmap(const Pixels& pixels, int width, int height) {
    // The full-size bitmap is only a source for the stretch and is deleted before returning; the
    // caller gets the scaled one, or null.
    HBITMAP source = MakeBitmap(pixels);
    if (source == nullptr) {
        return nullptr;
    }
    void* bits = nullptr;
    HBITMAP scaled = CreateTopDownBitmap(nullptr, width, height, &bits);
    if (scaled != nullptr) {
        HDC from = CreateCompatibleDC(nullptr);
        HDC to = CreateCompatibleDC(nullptr);
        HGDIOBJ oldFrom = SelectObject(from, source);
        HGDIOBJ oldTo = SelectObject(to, scaled);
        SetStretchBltMode(to, HALFTONE);
        // Windows asks for the brush origin to be set again after choosing HALFTONE, as that mode
        // can otherwise misalign its brush patterns.
        SetBrushOrgEx(to, 0, 0, nullptr);
        StretchBlt(to, 0, 0, width, height, from, 0, 0, pixels.width, pixels.height, SRCCOPY);
        // A bitmap cannot be deleted while it is selected into a device context, so the old
        // objects go back first.
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
        DeleteDC(from);
        DeleteDC(to);
    }
    DeleteObject(source);
    return scaled;
}

RECT ChildRect(HWND parent, HWND child) {
    RECT rect{};
    GetWindowRect(child, &rect);
    // Mapping from null means from screen coordinates; both corners are mapped. A child at screen
    // (110, 220) in a parent whose client area starts at (100, 200) ends up at (10, 20).
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

HICON MakeIcon(const Pixels& pixels) {
    HBITMAP colour = MakeBitmap(pixels);
    if (colour == nullptr) {
        return nullptr;
    }
    // The alpha channel of a 32-bit colour bitmap decides; the mask is only formally needed.
    std::vector<std::uint8_t> maskBits(
        static_cast<std::size_t>((pixels.width + 15) / 16 * 2) * pixels.height, 0);
    // CreateBitmap wants each one-bit row padded to 16 bits, which the buffer's size allows for: a
    // width of 16 takes (16 + 15) / 16 * 2 = 2 bytes a row, a width of 17 takes 4.
    HBITMAP mask = CreateBitmap(pixels.width, pixels.height, 1, 1, maskBits.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    // CreateIconIndirect copies both bitmaps, so they are deleted right after it, whether it
    // succeeded or not. The icon is the caller's.
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(colour);
    DeleteObject(mask);
    return icon;
}

// The class is tested first because the DWLP_USER slot has its meaning only in dialog windows.
// Message boxes share the class #32770 but hold no events pointer, which is what tells them from
// our dialogs.
bool IsOurDialog(HWND window) {
    wchar_t name[16] = {};
    return GetClassNameW(window, name, 16) > 0 && lstrcmpW(name, L"#32770") == 0 &&
           EventsOf(window) != nullptr;
}

// Serves one message: the dialog manager's keys go to whichever of our dialogs holds it.
void Dispatch(MSG& msg) {
    // Keys arrive at the focused control, so the search climbs to its top-level window. Messages
    // posted to the thread itself have no window and skip the dialog manager.
    HWND top = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    // When IsDialogMessageW returns true it has already translated and dispatched the message;
    // going on would deliver it twice.
    if (top != nullptr && IsOurDialog(top) && IsDialogMessageW(top, &msg)) {
        return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

bool GlyphsIn(HDC dc, const std::u16string& text) {
    std::vector<WORD> glyphs(text.size());
    // The flag makes a missing character come back as 0xFFFF; without it the font's default glyph
    // would be returned and the gap would go unnoticed.
    const DWORD n = GetGlyphIndicesW(dc, W(text), static_cast<int>(text.size()), glyphs.data(),
                                     GGI_MARK_NONEXISTING_GLYPHS);
    return n != GDI_ERROR && n == text.size() &&
           std::find(glyphs.begin(), glyphs.end(), 0xFFFF) == glyphs.end();
}

bool FaceHasGlyphs(const std::u16string& face, const std::u16string& text) {
    HDC dc = CreateCompatibleDC(nullptr);
    // Font creation does not fail for an unknown face: GDI quietly maps it to another one. The
    // answer is then about that substitute, which is why FaceWithGlyphs asks FaceInstalled before
    // trying a candidate. The size has no bearing on which characters exist.
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH, W(face));
    HGDIOBJ old = SelectObject(dc, font);
    const bool has = GlyphsIn(dc, text);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return has;
}

int CALLBACK FontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM param) {
    *reinterpret_cast<bool*>(param) = true;
    // Zero ends the enumeration: one match is enough.
    return 0;
}

bool FaceInstalled(const std::u16string& face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    // The copy stops one short of the array, and the zeroed structure supplies the terminator.
    face.copy(reinterpret_cast<char16_t*>(wanted.lfFaceName), LF_FACESIZE - 1);
    HDC dc = CreateCompatibleDC(nullptr);
    bool found = false;
    EnumFontFamiliesExW(dc, &wanted, FontFound, reinterpret_cast<LPARAM>(&found), 0);
    DeleteDC(dc);
    return found;
}

}  // namespace

// Returns `face` when it can show the texts, else the first installed candidate that can. The
// replacement is remembered per face and serves later texts too, while the given face itself is
// tested anew on each call.
std::u16string FaceWithGlyphs(const std::u16string& face, const std::u16string& texts) {
    static std::map<std::u16string, std::u16string> chosen;
    std::u16string wide;
    for (char16_t c : texts) {
        // ASCII is left out of the test, so a text such as "OK" leaves `wide` empty and keeps the
        // face without any font being created.
        if (c >= 0x80) {
            wide.push_back(c);
        }
    }
    if (wide.empty() || FaceHasGlyphs(face, wide)) {
        return face;
    }
    if (auto it = chosen.find(face); it != chosen.end()) {
        return it->second;
    }
    static const char16_t* const kChineseFaces[] = {u"Microsoft YaHei",     u"SimSun",
                                                    u"WenQuanYi Micro Hei", u"Noto Sans CJK SC",
                                                    u"Droid Sans Fallback", u"AR PL UMing CN"};
    for (const char16_t* candidate : kChineseFaces) {
        if (FaceInstalled(candidate) && FaceHasGlyphs(candidate, wide)) {
            return chosen[face] = candidate;
        }
    }
    // With no candidate fit, the face itself is remembered, so the installed fonts are not
    // searched again for it.
    return chosen[face] = face;
}

NativeWindow CreateDialogFromBytes(const std::vector<std::uint8_t>& bytes, NativeWindow owner,
                                   DialogEvents* events) {
    // The template must be DWORD aligned: copy it into memory of that alignment.
    std::vector<DWORD> aligned((bytes.size() + 3) / 4);
    // The size was rounded up to whole DWORDs: 10 bytes take (10 + 3) / 4 = 3 of them, the two
    // spare bytes staying zero.
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<std::uint8_t*>(aligned.data()));
    // The dialog is modeless: the call returns at once, and its keys work only through a loop that
    // uses Dispatch. The template is needed just for this call, but `events` must live until the
    // dialog no longer refers to it.
    HWND dialog = CreateDialogIndirectParamW(
        GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(aligned.data()), H(owner),
        DialogProcedure, reinterpret_cast<LPARAM>(events));
    if (dialog != nullptr) {
        DrawTitleWhereNeeded(dialog);
    }
    return dialog;
}

void DestroyNativeWindow(NativeWindow window) {
    if (window != nullptr) {
        // Cleared before the destruction, since DestroyWindow sends messages on its way; they now
        // find no events and cannot call back into an owner that may be tearing itself down.
        SetWindowLongPtrW(H(window), DWLP_USER, 0);
        DestroyWindow(H(window));
    }
}

// Direct children only, in z-order; windows nested inside a control are not listed.
std::vector<NativeWindow> DialogControls(NativeWindow dialog) {
    std::vector<NativeWindow> controls;
    for (HWND child = GetWindow(H(dialog), GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        controls.push_back(child);
    }
    return controls;
}

void DialogBaseUnits(NativeWindow dialog, int& cx, int& cy) {
    // A dialog unit is a quarter of the base width and an eighth of the base height, so a 4 by 8
    // rectangle maps to exactly one base unit of the dialog's font, for example to 6 by 13 pixels.
    RECT rect{0, 0, 4, 8};
    MapDialogRect(H(dialog), &rect);
    cx = rect.right;
    cy = rect.bottom;
}

void SetNativeText(NativeWindow window, const std::u16string& text) {
    SetWindowTextW(H(window), W(text));
}

std::u16string NativeText(NativeWindow window) {
    const int length = GetWindowTextLengthW(H(window));
    // One unit more than the length leaves room for the terminator GetWindowTextW writes. The
    // string is then cut to what was really copied, as the reported length may be larger than the
    // text.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    const int got = GetWindowTextW(H(window), reinterpret_cast<wchar_t*>(text.data()), length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return text;
}

std::u16string NativeClassName(NativeWindow window) {
    wchar_t name[64] = {};
    const int n = GetClassNameW(H(window), name, 64);
    return std::u16string(reinterpret_cast<const char16_t*>(name), n > 0 ? n : 0);
}

void EnableNative(NativeWindow window, bool enabled) {
    EnableWindow(H(window), enabled ? TRUE : FALSE);
}

bool IsNativeEnabled(NativeWindow window) {
    return IsWindowEnabled(H(window)) != FALSE;
}

void ShowNative(NativeWindow window, bool visible) {
    ShowWindow(H(window), visible ? SW_SHOW : SW_HIDE);
}

bool IsNativeVisible(NativeWindow window) {
    return IsWindowVisible(H(window)) != FALSE;
}

void ActivateNative(NativeWindow window) {
    // Windows may refuse the foreground to a process that does not hold it; the next call still
    // makes the window the active one of this thread.
    SetForegroundWindow(H(window));
    SetActiveWindow(H(window));
}

bool IsNativeIconic(NativeWindow window) {
    return IsIconic(H(window)) != FALSE;
}

void RepaintNative(NativeWindow window) {
    // Only marks the client area as needing paint, background included; the drawing comes with a
    // later WM_PAINT.
    InvalidateRect(H(window), nullptr, TRUE);
}

void FocusFirstTabStop(NativeWindow dialog) {
    if (HWND first = GetNextDlgTabItem(H(dialog), nullptr, FALSE)) {
        // WM_NEXTDLGCTL rather than SetFocus, so that the dialog manager also keeps the default
        // button's border in step. TRUE says that wParam is a handle, not a direction.
        SendMessageW(H(dialog), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
    }
}

// Replaces the whole list; a selection of -1 leaves nothing selected. The index counts in the
// combo's own order, which equals that of `items` unless the combo sorts. Setting the selection by
// message raises no CBN_SELCHANGE, so the dialog's events hear no change.
void SetComboItems(NativeWindow combo, const std::vector<std::u16string>& items, int selection) {
    SendMessageW(H(combo), CB_RESETCONTENT, 0, 0);
    for (const std::u16string& item : items) {
        SendMessageW(H(combo), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(item)));
    }
    SendMessageW(H(combo), CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

void SetComboSelection(NativeWindow combo, int selection) {
    SendMessageW(H(combo), CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

int ComboSelection(NativeWindow combo) {
    // CB_ERR, -1, when nothing is selected.
    return static_cast<int>(SendMessageW(H(combo), CB_GETCURSEL, 0, 0));
}

int ComboCount(NativeWindow combo) {
    return static_cast<int>(SendMessageW(H(combo), CB_GETCOUNT, 0, 0));
}

void SetPictureIcon(NativeWindow picture, const Pixels& pixels) {
    if (HICON icon = MakeIcon(pixels)) {
        // The static goes on drawing from this handle, so the icon is not destroyed here.
        SendMessageW(H(picture), STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    }
}

void SetPictureBitmap(NativeWindow picture, const Pixels& pixels) {
    // Drawn into the rectangle the template gives the control, as the Qt backend does; the
    // static would otherwise take the bitmap's own size and reach past its place.
    const RECT rect = ChildRect(GetParent(H(picture)), H(picture));
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // An empty rectangle counts as fitting too: there is no size to scale to, so the bitmap keeps
    // its own.
    const bool fits =
        width <= 0 || height <= 0 || (width == pixels.width && height == pixels.height);
    if (HBITMAP bitmap = fits ? MakeBitmap(pixels) : MakeScaledBitmap(pixels, width, height)) {
        SendMessageW(H(picture), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    }
    // A static may resize itself to its new bitmap; this puts it back into the rectangle measured
    // before.
    SetWindowPos(H(picture), nullptr, rect.left, rect.top, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

Bounds BoundsInParent(NativeWindow window) {
    const RECT rect = ChildRect(GetParent(H(window)), H(window));
    return Bounds{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

Bounds ScreenBounds(NativeWindow window) {
    RECT rect{};
    GetWindowRect(H(window), &rect);
    return Bounds{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

Bounds ClientBounds(NativeWindow window) {
    RECT rect{};
    GetClientRect(H(window), &rect);
    return Bounds{0, 0, rect.right, rect.bottom};
}

Bounds DialogUnitsToPixels(NativeWindow dialog, const Bounds& units) {
    // Position and size mapped each on its own, as the dialog manager places a control.
    RECT rect{units.left, units.top, units.width, units.height};
    // With a base width of 6, a left of 1 and a width of 1 each become 1 * 6 / 4, rounded to 2.
    // Mapping the right edge 2 to 3 and subtracting would make the width 1.
    MapDialogRect(H(dialog), &rect);
    return Bounds{rect.left, rect.top, rect.right, rect.bottom};
}

void CentreOnOwner(NativeWindow dialog) {
    HWND owner = GetWindow(H(dialog), GW_OWNER);
    // A hidden or minimised owner has no useful place on the screen, so the dialog stays where it
    // is.
    if (owner == nullptr || !IsWindowVisible(owner) || IsIconic(owner)) {
        return;
    }
    RECT ownerRect{};
    RECT rect{};
    GetWindowRect(owner, &ownerRect);
    GetWindowRect(H(dialog), &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // An owner from 100 to 900 and a dialog 300 wide give 100 + (800 - 300) / 2 = 350.
    int left = ownerRect.left + (ownerRect.right - ownerRect.left - width) / 2;
    int top = ownerRect.top + (ownerRect.bottom - ownerRect.top - height) / 2;
    // Whole on the owner's monitor, its title bar first where the dialog is larger.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& area = monitor.rcWork;
        // The inner minimum pulls the dialog in from the right, the outer maximum wins when both
        // cannot hold. In a work area from 0 to 1920, a left of 1800 with a width of 300 becomes
        // 1620; a width of 2000 would give -80 and becomes 0. The same goes for the top, which
        // keeps the title bar in reach.
        left = std::max(static_cast<int>(area.left),
                        std::min(left, static_cast<int>(area.right) - width));
        top = std::max(static_cast<int>(area.top),
                       std::min(top, static_cast<int>(area.bottom) - height));
    }
    SetWindowPos(H(dialog), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetWindowIcons(NativeWindow window, const Pixels& big, const Pixels& small) {
    if (HICON icon = MakeIcon(big)) {
        SendMessageW(H(window), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    }
    if (HICON icon = MakeIcon(small)) {
        SendMessageW(H(window), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
}

void AppendSystemMenuItem(NativeWindow window, std::uintptr_t id, const std::u16string& text) {
    // FALSE gets the window's own copy of the system menu, which can be changed without touching
    // other windows.
    HMENU menu = GetSystemMenu(H(window), FALSE);
    if (menu == nullptr) {
        return;
    }
    // An empty text stands for a separator, and `id` is then unused. Ids of real items should stay
    // below 0xF000, where the predefined SC_ commands begin.
    if (text.empty()) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
        AppendMenuItemWhereNeeded(window, id, text);
    }
}

// Later calls only swap the callbacks. The window belongs to the thread of the first call, and
// that thread must run the message loop, because wakes and timers land in its queue.
void CreateServiceWindow(std::function<void()> served, std::function<void(std::uintptr_t)> timer) {
    serveCalls = std::move(served);
    serveTimer = std::move(timer);
    if (serviceWindow != nullptr) {
        return;
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ServiceProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kServiceClass;
    RegisterClassW(&windowClass);
    // HWND_MESSAGE makes it a message-only window: never visible, not enumerated with the
    // top-level windows and not reached by broadcasts.
    serviceWindow = CreateWindowExW(0, kServiceClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
}

void WakeServiceWindow() {
    // Posting returns at once and works from any thread. The service window must exist by then:
    // with a null handle the message would go to the calling thread's queue and reach no window
    // procedure.
    PostMessageW(serviceWindow, kWakeMessage, 0, 0);
}

void SetThreadTimer(std::uintptr_t id, unsigned elapseMs) {
    // To be called on the service window's thread. Using an id again replaces the running timer
    // and starts its interval afresh.
    SetTimer(serviceWindow, id, elapseMs, nullptr);
}

void KillThreadTimer(std::uintptr_t id) {
    // A WM_TIMER already in the queue is not withdrawn, so the timer callback may still hear this
    // id once after the kill.
    KillTimer(serviceWindow, id);
}

// Runs a modal loop until `done` holds. The condition is asked only between messages, and
// GetMessageW sleeps while there are none, so whoever makes it true outside a message must call
// NudgeLoop.
void RunLoop(NativeWindow dialog, const std::function<bool()>& done) {
    HWND owner = dialog != nullptr ? GetWindow(H(dialog), GW_OWNER) : nullptr;
    // An owner that is already disabled, say by an outer loop, is left alone here and so is not
    // enabled too early at the end.
    const bool disableOwner = owner != nullptr && IsWindowEnabled(owner);
    if (disableOwner) {
        EnableWindow(owner, FALSE);
    }
    MSG msg;
    while (!done()) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
            break;
        }
        // GetMessageW returns -1 on failure, when `msg` holds nothing to dispatch; the loop just
        // asks `done` again.
        if (got > 0) {
            Dispatch(msg);
        }
    }
    if (disableOwner) {
        // Before the dialog goes, so that the owner becomes the active window again.
        EnableWindow(owner, TRUE);
    }
}

void ServeMessages(unsigned waitMs) {
    // Waits at most `waitMs`, or not at all for 0. The wait wakes only for input that came since
    // the queue was last looked at, which is why the loop below empties the queue completely.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, waitMs, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        Dispatch(msg);
    }
}

void NudgeLoop() {
    // WM_NULL does nothing when served; its arrival alone makes GetMessageW return, so that
    // RunLoop asks its condition again.
    PostMessageW(serviceWindow, WM_NULL, 0, 0);
}

namespace {

// The font a box of this thread is given when the system's message font lacks its characters,
// and the window that owns a box shown without an owner.
thread_local HFONT boxFont = nullptr;
// Hook procedures get no pointer of the caller's, so ShowNativeBox hands them the font, the owner
// and the hooks through these variables. They are per thread, as the hooks are.
thread_local HWND boxOwner = nullptr;
thread_local HHOOK boxHook = nullptr;
thread_local HHOOK ownerKeysHook = nullptr;
thread_local bool inOwnerKeys = false;

// DT_NOPREFIX measures an ampersand as a character instead of taking it for a mnemonic mark.
constexpr UINT kTextLayout = DT_LEFT | DT_EXPANDTABS | DT_WORDBREAK | DT_NOPREFIX;

// The size the text takes in the font, wrapped at `width` pixels.
SIZE TextExtent(HWND window, HFONT font, const std::u16string& text, int width) {
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, font);
    RECT rect{0, 0, width, 0};
    // DT_CALCRECT draws nothing and adjusts the rectangle: the bottom grows with the lines, and
    // the right edge moves in for short text or out past `width` for a word too long to wrap.
    DrawTextW(dc, W(text), -1, &rect, kTextLayout | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// The box was laid out for the system's message font before it got ours: its text, its
// buttons and the box itself grow by what the text needs more in our face, the buttons staying
// centred below the text and the box centred where it was.
void FitBoxToFont(HWND box, HFONT font) {
    HWND message = static_cast<HWND>(BoxMessage(box));
    if (message == nullptr) {
        return;
    }
    const RECT textRect = ChildRect(box, message);
    const int width = textRect.right - textRect.left;
    const int height = textRect.bottom - textRect.top;
    RECT boxRect{};
    GetWindowRect(box, &boxRect);
    const int boxWidth = boxRect.right - boxRect.left;
    // As wide as the system lets a box be (three quarters of the screen), no wider.
    const int widest = std::max(width, GetSystemMetrics(SM_CXSCREEN) * 3 / 4 - (boxWidth - width));
    // On a screen 1920 wide, a box 400 wide with text 340 wide may have text up to 1440 - 60 =
    // 1380 pixels, the 60 being what the box adds around it.
    const SIZE need = TextExtent(message, font, NativeText(message), widest);
    // Differences below zero count as none: the box only grows. A second call with the same font
    // therefore finds nothing left to do.
    const int dw = std::max(0, static_cast<int>(need.cx) - width);
    const int dh = std::max(0, static_cast<int>(need.cy) - height);
    if (dw == 0 && dh == 0) {
        return;
    }
    SetWindowPos(message, nullptr, 0, 0, width + dw, height + dh,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (NativeClassName(child) == u"Button") {
            const RECT rect = ChildRect(box, child);
            // With dw = 40 the button moves 20 right inside the box while the box itself moves 20
            // left, so on the screen it keeps its column; it goes down by the full dh to clear the
            // taller text.
            SetWindowPos(child, nullptr, rect.left + dw / 2, rect.top + dh, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // Half of the growth goes to each side: dw = 40 and dh = 20 move the box 20 left and 10 up.
    SetWindowPos(box, nullptr, boxRect.left - dw / 2, boxRect.top - dh / 2, boxWidth + dw,
                 boxRect.bottom - boxRect.top + dh, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK BoxHook(int code, WPARAM wParam, LPARAM lParam) {
    // Activation is the moment used because the box's controls exist by then and can be given a
    // font. It happens again whenever the box is reactivated, which changes nothing more once
    // owner and size are set.
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wParam);
        wchar_t name[16] = {};
        if (GetClassNameW(box, name, 16) > 0 && lstrcmpW(name, L"#32770") == 0 &&
            EventsOf(box) == nullptr) {
            // A box that already has an owner keeps it.
            if (boxOwner != nullptr && GetWindow(box, GW_OWNER) == nullptr) {
                // Owned, the box stays in front of that window; set so, unlike an owner given
                // to MessageBoxW, the window is not disabled.
                SetWindowLongPtrW(box, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(boxOwner));
            }
            if (boxFont != nullptr) {
                SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(boxFont), FALSE);
                for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
                     child = GetWindow(child, GW_HWNDNEXT)) {
                    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(boxFont), TRUE);
                }
                FitBoxToFont(box, boxFont);
            }
        }
    }
    // The next hook's answer is passed on, so the activation itself is not prevented here.
    return CallNextHookEx(boxHook, code, wParam, lParam);
}

// The box's loop gives the dialog manager's keys to the box alone: Enter, Escape and Tab in our
// dialogs, which stay usable beside a box without owner, go to them.
LRESULT CALLBACK OwnerKeysHook(int code, WPARAM wParam, LPARAM lParam) {
    // MSGF_DIALOGBOX marks a message fetched by the loop of a message box or modal dialog.
    // Returning TRUE tells that loop that the message is finished with; otherwise it would process
    // it too.
    if (code == MSGF_DIALOGBOX && !inOwnerKeys) {
        auto* msg = reinterpret_cast<MSG*>(lParam);
        HWND top = msg->hwnd != nullptr ? GetAncestor(msg->hwnd, GA_ROOT) : nullptr;
        if (top != nullptr && IsOurDialog(top)) {
            inOwnerKeys = true;  // IsDialogMessageW asks this hook again
            const BOOL handled = IsDialogMessageW(top, msg);
            inOwnerKeys = false;
            if (handled) {
                return TRUE;
            }
        }
    }
    return CallNextHookEx(ownerKeysHook, code, wParam, lParam);
}

}  // namespace

// Returns what MessageBoxW returns: the id of the chosen button, or 0 when the box could not be
// shown. With `ownerStaysUsable` the box is created without an owner and BoxHook attaches it
// later, so the owner is never disabled.
int ShowNativeBox(NativeWindow owner, const std::u16string& text, const std::u16string& caption,
                  unsigned type, bool ownerStaysUsable) {
    // The owner may be given as a control; the box belongs to its top-level window.
    HWND top = owner != nullptr ? GetAncestor(H(owner), GA_ROOT) : nullptr;
    // Boxes are drawn in the system's message font; where it has no Chinese characters (a Wine
    // prefix that maps none) the box takes a face that has them, as the dialogs do.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    HFONT font = nullptr;
    // If the metrics cannot be read, `font` stays null and the box keeps the system's font.
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        const std::u16string face(
            reinterpret_cast<const char16_t*>(metrics.lfMessageFont.lfFaceName));
        const std::u16string chosen = FaceWithGlyphs(face, text + caption);
        if (chosen != face) {
            LOGFONTW logFont = metrics.lfMessageFont;
            // The copy below writes no terminator, so the old name has to go first: "SimSun" laid
            // over "Segoe UI" would otherwise read "SimSunUI".
            std::fill(std::begin(logFont.lfFaceName), std::end(logFont.lfFaceName), L'\0');
            chosen.copy(reinterpret_cast<char16_t*>(logFont.lfFaceName), LF_FACESIZE - 1);
            font = CreateFontIndirectW(&logFont);
        }
    }
    HWND ownerOfBox = ownerStaysUsable ? top : nullptr;
    HHOOK hook = nullptr;
    // An ordinary box in the system's font needs no hook. Where one is set, it covers this thread
    // only.
    if (font != nullptr || ownerOfBox != nullptr) {
        hook = SetWindowsHookExW(WH_CBT, BoxHook, nullptr, GetCurrentThreadId());
    }
    HHOOK keysHook = nullptr;
    if (ownerOfBox != nullptr) {
        keysHook = SetWindowsHookExW(WH_MSGFILTER, OwnerKeysHook, nullptr, GetCurrentThreadId());
    }
    // MessageBoxW serves this thread's messages while it waits, and one of them may open another
    // box. Each call therefore keeps the outer box's values and puts them back when its own box
    // has closed.
    HFONT outerFont = std::exchange(boxFont, font);
    HWND outerOwner = std::exchange(boxOwner, ownerOfBox);
    HHOOK outerHook = std::exchange(boxHook, hook);
    HHOOK outerKeysHook = std::exchange(ownerKeysHook, keysHook);
    const int result = MessageBoxW(ownerStaysUsable ? nullptr : top, W(text), W(caption), type);
    boxFont = outerFont;
    boxOwner = outerOwner;
    boxHook = outerHook;
    ownerKeysHook = outerKeysHook;
    if (keysHook != nullptr) {
        UnhookWindowsHookEx(keysHook);
    }
    if (hook != nullptr) {
        UnhookWindowsHookEx(hook);
    }
    if (font != nullptr) {
        // WM_SETFONT does not hand the font over, so it is deleted here, and only now that no
        // control of the box uses it.
        DeleteObject(font);
    }
    return result;
}

// Looks only at the calling thread's menus. True means that an open menu was told to close, false
// that there was none.
bool EndNativeMenu() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetCurrentThreadId(), &info) &&
        (info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE | GUI_SYSTEMMENUMODE)) != 0) {
        EndMenu();
        return true;
    }
    return false;
}

namespace {

struct BoxSearch {
    const std::vector<NativeWindow>* ours;
    HWND found = nullptr;
};

// TRUE goes on to the next window, FALSE ends the search. Hidden windows, other classes and the
// dialogs listed as ours are passed over.
BOOL CALLBACK OpenBoxFound(HWND window, LPARAM param) {
    auto* s = reinterpret_cast<BoxSearch*>(param);
    wchar_t name[16] = {};
    if (!IsWindowVisible(window) || GetClassNameW(window, name, 16) == 0 ||
        lstrcmpW(name, L"#32770") != 0) {
        return TRUE;
    }
    for (NativeWindow mine : *s->ours) {
        if (H(mine) == window) {
            return TRUE;
        }
    }
    s->found = window;  // windows come newest first
    return FALSE;
}

}  // namespace

// The newest visible message box of the calling thread, or null; `ours` must list the program's
// own dialogs, as they share the boxes' window class.
NativeWindow FindOpenBox(const std::vector<NativeWindow>& ours) {
    BoxSearch search{&ours};
    EnumThreadWindows(GetCurrentThreadId(), OpenBoxFound, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

NativeWindow BoxMessage(NativeWindow box) {
    // The box's message is the static with the id the dialog manager gives it (0xFFFF).
    for (HWND child = GetWindow(H(box), GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        // A static without text is not accepted, so a box with an empty message gives null and
        // FitBoxToFont leaves it alone.
        if (NativeClassName(child) == u"Static" && GetDlgCtrlID(child) == 0xFFFF &&
            GetWindowTextLengthW(child) > 0) {
            return child;
        }
    }
    return nullptr;
}

std::u16string BoxText(NativeWindow box) {
    NativeWindow message = BoxMessage(box);
    return message != nullptr ? NativeText(message) : std::u16string();
}

void CloseBox(NativeWindow box) {
    // Posted, so the call returns before the box has closed; the box's own loop serves the command
    // as a press of OK.
    PostMessageW(H(box), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

void ClickNative(NativeWindow button) {
    // Sent, so the click has been served on return; if it opens a modal loop, this call lasts
    // until that loop ends.
    SendMessageW(H(button), BM_CLICK, 0, 0);
}

void TypeNative(NativeWindow edit, const std::u16string& text) {
    SetFocus(H(edit));
    // Selects everything, so the clear that follows empties the edit and the new text replaces the
    // old.
    SendMessageW(H(edit), EM_SETSEL, 0, -1);
    SendMessageW(H(edit), WM_CLEAR, 0, 0);
    for (char16_t ch : text) {
        // One WM_CHAR per UTF-16 unit, so the edit applies its own limits and notifies its parent
        // as for typed text.
        SendMessageW(H(edit), WM_CHAR, static_cast<WPARAM>(ch), 1);
    }
}

void ChooseNative(NativeWindow combo, int index) {
    // A click in the opened list: the selection moves and the parent hears CBN_SELCHANGE.
    SendMessageW(H(combo), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // CB_SETCURSEL notifies nobody, so the message a real choice would cause is sent by hand.
    SendMessageW(GetParent(H(combo)), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(H(combo)), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
}

void PressKeyNative(NativeWindow dialog, bool enter) {
    HWND focus = GetFocus();
    // A focus outside this dialog must not get the key; the dialog itself is then the target.
    if (focus == nullptr || GetAncestor(focus, GA_ROOT) != H(dialog)) {
        focus = H(dialog);
    }
    MSG msg{};
    msg.hwnd = focus;
    msg.message = WM_KEYDOWN;
    msg.wParam = enter ? VK_RETURN : VK_ESCAPE;
    msg.lParam = 1;
    // Goes straight to the dialog manager, without the queue: Enter presses the default button and
    // Escape acts as IDCANCEL, served before this returns.
    IsDialogMessageW(H(dialog), &msg);
}

void PostKeyNative(NativeWindow dialog, bool enter) {
    HWND focus = GetFocus();
    if (focus == nullptr || GetAncestor(focus, GA_ROOT) != H(dialog)) {
        focus = H(dialog);
    }
    const WPARAM key = enter ? VK_RETURN : VK_ESCAPE;
    // Unlike PressKeyNative, this leaves the key in the queue, so whichever loop runs next handles
    // it, a message box's loop and its hook included.
    PostMessageW(focus, WM_KEYDOWN, key, 1);
    // For a key release, the two top bits say that the key was down and is now let go; the low 1
    // is the repeat count.
    PostMessageW(focus, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001U));
}

void PostCloseCommand(NativeWindow window) {
    // The close box sends the same command, so the dialog's SysCommand hears it, but later, from
    // the queue.
    PostMessageW(H(window), WM_SYSCOMMAND, SC_CLOSE, 0);
}

NativeWindow NativeOwner(NativeWindow window) {
    return GetWindow(H(window), GW_OWNER);
}

void ChooseSystemCommand(NativeWindow window, std::uintptr_t command) {
    SendMessageW(H(window), WM_SYSCOMMAND, static_cast<WPARAM>(command), 0);
}

bool ShowsPicture(NativeWindow picture) {
    return SendMessageW(H(picture), STM_GETIMAGE, IMAGE_BITMAP, 0) != 0 ||
           SendMessageW(H(picture), STM_GETICON, 0, 0) != 0;
}

bool ShowsWholeText(NativeWindow window) {
    RECT client{};
    GetClientRect(H(window), &client);
    auto font = reinterpret_cast<HFONT>(SendMessageW(H(window), WM_GETFONT, 0, 0));
    // WM_GETFONT gives null for a control that uses the system font, so that font is measured in
    // its place.
    const SIZE need = TextExtent(
        H(window), font != nullptr ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT)),
        NativeText(window), client.right);
    // The height decides when the text wraps, the width when one word is too long for a line: two
    // lines of 13 pixels need 26 and do not fit a height of 20.
    return need.cx <= client.right && need.cy <= client.bottom;
}

bool FontHasGlyphs(NativeWindow window, const std::u16string& text) {
    HDC dc = GetDC(H(window));
    auto font = reinterpret_cast<HFONT>(SendMessageW(H(window), WM_GETFONT, 0, 0));
    // A null font means the system font, which a fresh device context already has selected.
    HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
    const bool has = GlyphsIn(dc, text);
    if (old != nullptr) {
        SelectObject(dc, old);
    }
    ReleaseDC(H(window), dc);
    return has;
}

std::uint32_t StaticColourOf(NativeWindow dialog, NativeWindow control) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    // Puts the same question to the dialog as the system does before drawing a static, with a
    // scratch device context, then reads back the text colour the answer left in it, in COLORREF
    // order.
    SendMessageW(H(dialog), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(control));
    const COLORREF colour = GetTextColor(dc);
    DeleteDC(dc);
    return colour;
}

std::vector<std::u16string> SystemMenuTexts(NativeWindow window) {
    std::vector<std::u16string> texts;
    HMENU menu = GetSystemMenu(H(window), FALSE);
    const int count = menu != nullptr ? GetMenuItemCount(menu) : 0;
    for (int i = 0; i < count; ++i) {
        wchar_t text[128] = {};
        // Separators come out as empty strings, so positions in the result match those in the
        // menu; a text is cut after 127 characters.
        const int n = GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        texts.emplace_back(reinterpret_cast<const char16_t*>(text), n > 0 ? n : 0);
    }
    return texts;
}

}  // namespace platform::win32
