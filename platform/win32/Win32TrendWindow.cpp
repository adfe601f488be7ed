/*
 * Shows plots of values over time in a top-level window and turns mouse and keyboard input into
 * calls on a TrendWindowEvents object. A WindowState hangs on each window's user data;
 * SetTrendPicture replaces its picture and asks for a repaint, and TrendProcedure reads it to
 * paint and to interpret input. Zooming, panning and selecting do not change the picture here:
 * they are only reported, and a new view appears when SetTrendPicture is called again. Painting,
 * hit testing and the test helpers share LayOut, so what is drawn and what is clicked agree. The
 * helpers at the end send the window messages that real input would cause.
 */
#include "platform/win32/Win32TrendWindow.h"

#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cwchar>

#include "platform/win32/NonClientText.h"
#include "platform/win32/TopDownBitmap.h"

namespace platform::win32 {
namespace {

constexpr wchar_t kTrendClass[] = L"VellicorTrendWindow";
constexpr int kMargin = 6;
constexpr int kValueLabelWidth = 64;
constexpr int kRightMargin = 12;
constexpr int kTextHeight = 16;
constexpr int kTimeLabelHalfWidth = 50;
constexpr int kMinimumDragPixels = 5;  // a shorter drag is a click
constexpr COLORREF kLine = RGB(0x03, 0x52, 0x9D);
constexpr COLORREF kGrid = RGB(0xE0, 0xE0, 0xE0);
constexpr COLORREF kFrame = RGB(0x80, 0x80, 0x80);
constexpr COLORREF kBand = RGB(0xC8, 0xDC, 0xF0);

// Sizes above are pixels at 96 dpi, scaled to the screen's: the manifest makes the program
// DPI-aware, so the system does not scale the window's drawing.
int Px(int pixels) {
    // Read once, at the first call, and kept for the life of the process. At 144 dpi Px(12) is 12
    // * 144 / 96 = 18.
    static const int dpi = [] {
        HDC screen = GetDC(nullptr);
        const int found = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        return found > 0 ? found : 96;
    }();
    return MulDiv(pixels, dpi, 96);
}

// Allocated by CreateTrendWindow and owned by its window from then on: WM_NCDESTROY deletes it
// together with the font. The events object is only borrowed and is not deleted here.
struct WindowState {
    TrendWindowEvents* events = nullptr;
    TrendPicture picture;
    HFONT font = nullptr;
    int dragStart = -1;  // client x where the left button went down in a plot
    int dragNow = -1;
    // Index of the plot being dragged in; 0 or more means that a drag is under way, and the two x
    // values count only then.
    int dragPlot = -1;
};

HWND H(NativeWindow window) {
    return static_cast<HWND>(window);
}

// The window title is left out, because the font chosen from these texts draws only inside the
// client area.
std::u16string AllTexts(const TrendPicture& picture) {
    std::u16string texts = picture.drift + picture.hint;
    for (const TrendPlotPicture& plot : picture.plots) {
        texts += plot.title;
    }
    return texts;
}

// A face that draws the Chinese texts, as the dialogs' are chosen.
HFONT CreateTextFont(const TrendPicture& picture) {
    const std::u16string face = FaceWithGlyphs(u"MS Shell Dlg", AllTexts(picture));
    // A negative height asks for the height of the characters themselves rather than of the cell
    // with its leading.
    return CreateFontW(-Px(12), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, reinterpret_cast<const wchar_t*>(face.c_str()));
}

// The plots' boxes (title, area and time labels) share the height above the two text lines.
struct Layout {
    std::vector<RECT> boxes;
    std::vector<RECT> areas;
    RECT drift{};
    RECT hint{};
};

// Depends on nothing but its arguments and the screen's dpi, so repeated calls for the same
// picture and size give the same rectangles. Boxes and areas have one entry per plot, in the
// picture's order, which lets one index serve all three lists.
Layout LayOut(const TrendPicture& picture, int width, int height) {
    Layout layout;
    const int textTop = height - Px(kMargin) - 2 * Px(kTextHeight);
    layout.drift = RECT{Px(kMargin), textTop, width - Px(kMargin), textTop + Px(kTextHeight)};
    layout.hint =
        RECT{Px(kMargin), textTop + Px(kTextHeight), width - Px(kMargin), height - Px(kMargin)};
    int weights = 0;
    for (const TrendPlotPicture& plot : picture.plots) {
        // A weight of zero or less counts as 1, here and in the loop below; both must treat it
        // alike for the last box to end at the full height.
        weights += std::max(plot.weight, 1);
    }
    const int plotsHeight = std::max(textTop - Px(kMargin), 0);
    int top = Px(kMargin);
    int used = 0;
    for (const TrendPlotPicture& plot : picture.plots) {
        used += std::max(plot.weight, 1);
        // Each bottom comes from the running sum of weights, not from adding rounded heights, so
        // rounding does not pile up. With a height of 100 and three weights of 1, the bottoms lie
        // 33, 66 and 100 below the margin, and the last box takes the spare pixel.
        const int bottom = Px(kMargin) + (weights > 0 ? plotsHeight * used / weights : 0);
        const RECT box{Px(kMargin), top, width - Px(kMargin), bottom};
        layout.boxes.push_back(box);
        RECT area{box.left + Px(kValueLabelWidth), box.top + Px(kTextHeight),
                  box.right - Px(kRightMargin), box.bottom - Px(kTextHeight)};
        // In a very small window the labels would leave a negative size; one pixel is kept each
        // way, so that TimeAt does not divide by zero.
        area.bottom = std::max(area.bottom, area.top + 1);
        area.right = std::max(area.right, area.left + 1);
        layout.areas.push_back(area);
        top = bottom;
    }
    return layout;
}

// An empty or reversed time range counts as a span of 1, which avoids a division by zero. The
// result may lie outside the area; DrawPlot clips it.
double XOf(const RECT& area, const TrendPicture& p, double time) {
    const double span = p.to > p.from ? p.to - p.from : 1;
    return area.left + (time - p.from) / span * (area.right - area.left);
}

// Client y grows downwards, so the low value sits at the bottom. With top 20, bottom 120 and a
// range of 0 to 10, the value 2.5 gives 120 - 0.25 * 100 = 95.
double YOf(const RECT& area, const TrendPlotPicture& plot, double value) {
    const double span = plot.high > plot.low ? plot.high - plot.low : 1;
    return area.bottom - (value - plot.low) / span * (area.bottom - area.top);
}

// The inverse of XOf, held to the shown range so that a drag ending outside the plot yields the
// time at its edge. With left 70, right 270 and times 0 to 1000, x = 120 gives 250 and x = 300
// gives 1000.
double TimeAt(const RECT& area, const TrendPicture& p, int x) {
    const double width = area.right - area.left;
    const double fraction = std::clamp((x - area.left) / width, 0.0, 1.0);
    return p.from + fraction * (p.to - p.from);
}

// "HH:mm", with the day or the seconds as the span asks, in local time.
std::wstring TimeLabel(double ms, double span) {
    const std::time_t seconds = static_cast<std::time_t>(std::floor(ms / 1000));
    std::tm local{};
    localtime_s(&local, &seconds);
    // The span is in milliseconds, and both limits are exclusive: a span of exactly ten minutes
    // still shows seconds, and one of exactly two days shows no date.
    const wchar_t* format = span > 2 * 24 * 3600e3 ? L"%m-%d %H:%M"
                            : span > 10 * 60e3     ? L"%H:%M"
                                                   : L"%H:%M:%S";
    wchar_t text[32] = {};
    wcsftime(text, 32, format, &local);
    return text;
}

void DrawText16(HDC dc, const std::u16string& text, RECT rect, UINT format) {
    // DT_NOPREFIX keeps an ampersand in the text from being taken as an underline mark.
    DrawTextW(dc, reinterpret_cast<const wchar_t*>(text.c_str()), static_cast<int>(text.size()),
              &rect, format | DT_NOPREFIX | DT_SINGLELINE);
}

void DrawPlot(HDC dc, const TrendPicture& p, const TrendPlotPicture& plot, const RECT& box,
              const RECT& area) {
    RECT title{area.left, box.top, box.right, box.top + Px(kTextHeight)};
    DrawText16(dc, plot.title, title, DT_LEFT | DT_VCENTER);

    HPEN grid = CreatePen(PS_SOLID, 1, kGrid);
    HGDIOBJ oldPen = SelectObject(dc, grid);
    // At least two ticks, so that the division by valueTicks - 1 is never by zero. The first and
    // last land on the ends of the range: three ticks from 0 to 10 stand at 0, 5 and 10.
    const int valueTicks = std::max(plot.valueTicks, 2);
    for (int i = 0; i < valueTicks; ++i) {
        const double value = plot.low + (plot.high - plot.low) * i / (valueTicks - 1);
        const int y = static_cast<int>(std::lround(YOf(area, plot, value)));
        MoveToEx(dc, area.left, y, nullptr);
        LineTo(dc, area.right, y);
        wchar_t text[32];
        std::swprintf(text, 32, L"%.*f", plot.decimals, value);
        RECT label{box.left, y - Px(kTextHeight) / 2, area.left - 4, y + Px(kTextHeight) / 2};
        DrawTextW(dc, text, -1, &label, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    const int timeTicks = std::max(plot.timeTicks, 2);
    for (int i = 0; i < timeTicks; ++i) {
        const double time = p.from + (p.to - p.from) * i / (timeTicks - 1);
        const int x = static_cast<int>(std::lround(XOf(area, p, time)));
        MoveToEx(dc, x, area.top, nullptr);
        LineTo(dc, x, area.bottom);
        const std::wstring text = TimeLabel(time, p.to - p.from);
        // The first label begins at its grid line and the last ends at its own, so neither sticks
        // out past the sides of the area; those between are centred.
        const UINT align = i == 0 ? DT_LEFT : i == timeTicks - 1 ? DT_RIGHT : DT_CENTER;
        const int half = Px(kTimeLabelHalfWidth);
        RECT label{i == 0 ? x : x - half, area.bottom + 1, i == timeTicks - 1 ? x : x + half,
                   area.bottom + Px(kTextHeight)};
        // The outer labels lie on one side of their line only, so they get both halves there and
        // are as wide as the centred ones.
        if (i == 0) {
            label.right = x + 2 * half;
        } else if (i == timeTicks - 1) {
            label.left = x - 2 * half;
        }
        DrawTextW(dc, text.c_str(), -1, &label, align | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    }
    // A pen must not be deleted while it is selected, so the old one goes back first.
    SelectObject(dc, oldPen);
    DeleteObject(grid);

    HPEN frame = CreatePen(PS_SOLID, 1, kFrame);
    SelectObject(dc, frame);
    // With the null brush Rectangle draws an outline only; a filled one would wipe out the grid
    // and the drag band.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    // Rectangle leaves out the right and bottom coordinates it is given, so the frame runs at left
    // - 1, top - 1, right and bottom.
    Rectangle(dc, area.left - 1, area.top - 1, area.right + 1, area.bottom + 1);
    SelectObject(dc, oldPen);
    DeleteObject(frame);

    // The lines, cut at the area's edges.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    HPEN line = CreatePen(PS_SOLID, Px(std::max(plot.lineWidth, 1)), kLine);
    HBRUSH dot = CreateSolidBrush(kLine);
    SelectObject(dc, line);
    SelectObject(dc, dot);
    std::vector<POINT> points;
    // Each stretch is drawn on its own, so no line joins the end of one to the start of the next.
    for (const auto& stretch : plot.lines) {
        points.clear();
        for (const auto& [time, value] : stretch) {
            points.push_back(POINT{static_cast<LONG>(std::lround(XOf(area, p, time))),
                                   static_cast<LONG>(std::lround(YOf(area, plot, value)))});
        }
        // A polyline needs two points, so a lone one becomes a dot five pixels across, from x - 2
        // to x + 2.
        if (points.size() == 1) {
            Ellipse(dc, points[0].x - 2, points[0].y - 2, points[0].x + 3, points[0].y + 3);
        } else if (!points.empty()) {
            Polyline(dc, points.data(), static_cast<int>(points.size()));
        }
    }
    // Brings back the clipping along with the earlier pen and brush, which frees the two objects
    // below for deletion.
    RestoreDC(dc, saved);
    DeleteObject(line);
    DeleteObject(dot);
}

// Serves both Paint and DrawnTrendWindow. It fills the whole surface first, so nothing of the
// canvas's initial contents shows.
void Render(HDC dc, const TrendPicture& picture, HFONT font, int width, int height,
            const WindowState* drag) {
    RECT all{0, 0, width, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    const Layout layout = LayOut(picture, width, height);
    // The band goes down before the plots, so that grid and curves stay visible on top of it.
    if (drag != nullptr && drag->dragPlot >= 0 &&
        drag->dragPlot < static_cast<int>(layout.areas.size())) {
        const RECT& area = layout.areas[static_cast<std::size_t>(drag->dragPlot)];
        // A drag may run leftwards or leave the plot, so its ends are sorted and clamped. In an
        // area from 70 to 270, a drag from 200 to 30 gives a band from 70 to 200.
        const int a = std::clamp(std::min(drag->dragStart, drag->dragNow),
                                 static_cast<int>(area.left), static_cast<int>(area.right));
        const int b = std::clamp(std::max(drag->dragStart, drag->dragNow),
                                 static_cast<int>(area.left), static_cast<int>(area.right));
        RECT band{a, area.top, b, area.bottom};
        HBRUSH brush = CreateSolidBrush(kBand);
        FillRect(dc, &band, brush);
        DeleteObject(brush);
    }
    for (std::size_t i = 0; i < picture.plots.size(); ++i) {
        DrawPlot(dc, picture, picture.plots[i], layout.boxes[i], layout.areas[i]);
    }
    DrawText16(dc, picture.drift, layout.drift, DT_LEFT | DT_VCENTER);
    SetTextColor(dc, RGB(0x60, 0x60, 0x60));
    DrawText16(dc, picture.hint, layout.hint, DT_LEFT | DT_VCENTER);
    SelectObject(dc, oldFont);
}

// A 32-bit top-down DIB section of the size, selected into a memory DC.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    // Points into the bitmap's own memory, so it must not be used once the canvas is gone.
    std::uint32_t* bits = nullptr;

    Canvas(HDC like, int width, int height) {
        dc = CreateCompatibleDC(like);
        void* pixels = nullptr;
        bitmap = CreateTopDownBitmap(dc, width, height, &pixels);
        bits = static_cast<std::uint32_t*>(pixels);
        old = SelectObject(dc, bitmap);
    }
    ~Canvas() {
        // The bitmap has to leave the DC before it can be deleted.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
};

// Null until WM_NCCREATE has stored the pointer and again after WM_NCDESTROY. The class is not
// checked, so this is for windows known to be of kTrendClass; TrendStateOf does the check.
WindowState* StateOf(HWND window) {
    return reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The state of a window of ours, null for any other window.
WindowState* TrendStateOf(NativeWindow window) {
    wchar_t name[64] = {};
    if (window == nullptr || GetClassNameW(H(window), name, 64) == 0 ||
        std::wcscmp(name, kTrendClass) != 0) {
        return nullptr;
    }
    return StateOf(H(window));
}

// Takes client coordinates and counts the area's edges as inside. Titles, labels and margins
// belong to no plot and give -1, in which case area is left untouched.
int PlotAt(HWND window, const WindowState& state, int x, int y, RECT* area) {
    RECT client{};
    GetClientRect(window, &client);
    const Layout layout = LayOut(state.picture, client.right, client.bottom);
    for (std::size_t i = 0; i < layout.areas.size(); ++i) {
        const RECT& a = layout.areas[i];
        if (x >= a.left && x <= a.right && y >= a.top && y <= a.bottom) {
            if (area != nullptr) {
                *area = a;
            }
            return static_cast<int>(i);
        }
    }
    return -1;
}

void Paint(HWND window, WindowState& state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    // A window without a client area needs no bitmap, but BeginPaint and EndPaint still run:
    // without them the region stays invalid and WM_PAINT keeps coming.
    if (client.right > 0 && client.bottom > 0) {
        // Drawn off the screen first, so that a redraw does not flicker.
        Canvas canvas(dc, client.right, client.bottom);
        Render(canvas.dc, state.picture, state.font, client.right, client.bottom, &state);
        BitBlt(dc, 0, 0, client.right, client.bottom, canvas.dc, 0, 0, SRCCOPY);
    }
    EndPaint(window, &paint);
}

// Keys have no pointer position, so they zoom about the middle of the shown time range. False
// means the key was not used, and it goes on to DefWindowProcW.
bool Key(WindowState& state, WPARAM key) {
    const double middle = (state.picture.from + state.picture.to) / 2;
    TrendWindowEvents& events = *state.events;
    switch (key) {
        case VK_ADD:
        case VK_OEM_PLUS:
        case VK_UP:
            events.Zoom(1, middle);
            return true;
        case VK_SUBTRACT:
        case VK_OEM_MINUS:
        case VK_DOWN:
            events.Zoom(-1, middle);
            return true;
        case VK_LEFT:
        case VK_RIGHT:
            events.Pan(key == VK_LEFT ? -1 : 1);
            return true;
        case VK_HOME:
            events.ShowAll();
            return true;
        default:
            return false;
    }
}

constexpr UINT kWakeMessage = WM_APP + 7;

LRESULT CALLBACK TrendProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The state pointer passed to CreateWindowExW arrives here and is stored for the messages that
    // follow.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(window, message, wParam, lParam);
    }
    WindowState* state = StateOf(window);
    // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE and find no state yet.
    if (state == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    switch (message) {
        case WM_PAINT:
            Paint(window, *state);
            return 0;
        // Claims the background as erased: Paint covers the whole client area, and a separate
        // erase would show as flicker.
        case WM_ERASEBKGND:
            return 1;
        case WM_SIZE:
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_MOUSEWHEEL: {
            // Wheel messages carry screen coordinates, unlike the other mouse messages here, and
            // PlotAt needs client ones.
            POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(window, &at);
            RECT area{};
            const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
            if (delta != 0 && PlotAt(window, *state, at.x, at.y, &area) >= 0) {
                // Divided as a double, so fine wheels count in parts: a delta of 60 against
                // WHEEL_DELTA of 120 zooms by 0.5. The time under the pointer goes along as the
                // centre.
                state->events->Zoom(delta / static_cast<double>(WHEEL_DELTA),
                                    TimeAt(area, state->picture, at.x));
            }
            return 0;
        }
        case WM_LBUTTONDOWN: {
            const int x = GET_X_LPARAM(lParam);
            state->dragPlot = PlotAt(window, *state, x, GET_Y_LPARAM(lParam), nullptr);
            if (state->dragPlot >= 0) {
                state->dragStart = state->dragNow = x;
                // Capture keeps the moves and the release coming here when the pointer leaves the
                // window during the drag.
                SetCapture(window);
            }
            SetFocus(window);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (state->dragPlot >= 0) {
                state->dragNow = GET_X_LPARAM(lParam);
                InvalidateRect(window, nullptr, FALSE);
            }
            return 0;
        case WM_LBUTTONUP: {
            if (state->dragPlot < 0) {
                return 0;
            }
            RECT client{};
            GetClientRect(window, &client);
            const Layout layout = LayOut(state->picture, client.right, client.bottom);
            const RECT area = layout.areas[static_cast<std::size_t>(state->dragPlot)];
            const int start = state->dragStart;
            const int end = GET_X_LPARAM(lParam);
            // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that handler
            // then finds no drag to cancel.
            state->dragPlot = state->dragStart = state->dragNow = -1;
            ReleaseCapture();
            InvalidateRect(window, nullptr, FALSE);
            // At 96 dpi a drag from 100 to 104 is ignored and one to 105 selects. The times go out
            // in drag order, so a leftward drag passes the later one first.
            if (std::abs(end - start) >= Px(kMinimumDragPixels)) {
                state->events->Select(TimeAt(area, state->picture, start),
                                      TimeAt(area, state->picture, end));
            }
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Another window took the capture, so no release will come: the drag is dropped
            // without a selection.
            if (state->dragPlot >= 0 && reinterpret_cast<HWND>(lParam) != window) {
                state->dragPlot = state->dragStart = state->dragNow = -1;
                InvalidateRect(window, nullptr, FALSE);
            }
            return 0;
        case WM_LBUTTONDBLCLK:
            // The second press of a double-click arrives as this message instead of
            // WM_LBUTTONDOWN. With no drag set, the release after it does nothing.
            state->dragPlot = state->dragStart = state->dragNow = -1;
            state->events->ShowAll();
            return 0;
        case WM_KEYDOWN:
            if (Key(*state, wParam)) {
                return 0;
            }
            break;
        case kWakeMessage:
            state->events->Woken();
            return 0;
        case WM_DESTROY:
            // The state still exists during this call; it is deleted in WM_NCDESTROY, the last
            // message a window gets.
            state->events->Closed();
            return 0;
        case WM_NCDESTROY: {
            // Cleared first, so that StateOf cannot hand out the deleted state.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            if (state->font != nullptr) {
                DeleteObject(state->font);
            }
            delete state;
            break;
        }
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterTrendClass() {
    // Set only on success, so a failed registration is tried again with the next window.
    static bool registered = false;
    if (registered) {
        return;
    }
    WNDCLASSW windowClass{};
    // CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to be sent at all.
    windowClass.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = TrendProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = kTrendClass;
    registered = RegisterClassW(&windowClass) != 0;
}

}  // namespace

// Only queues the message and returns, so the caller does not wait; Woken runs later on the
// window's own thread.
void WakeTrendWindow(NativeWindow window) {
    PostMessageW(H(window), kWakeMessage, 0, 0);
}

// The events object must outlive the window, which calls it up to WM_DESTROY. The window appears
// with an empty picture and without a font of its own until SetTrendPicture is called.
NativeWindow CreateTrendWindow(NativeWindow owner, TrendWindowEvents* events) {
    RegisterTrendClass();
    auto* state = new WindowState;
    state->events = events;
    HWND window =
        CreateWindowExW(0, kTrendClass, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        Px(900), Px(720), H(owner), nullptr, GetModuleHandleW(nullptr), state);
    if (window == nullptr) {
        delete state;
        return nullptr;
    }
    DrawTitleWhereNeeded(window);
    ShowWindow(window, SW_SHOWNORMAL);
    return window;
}

void BringTrendWindowForward(NativeWindow window) {
    // SW_RESTORE is kept for a minimized window, because it would also take a maximized one back
    // to its normal size.
    ShowWindow(H(window), IsIconic(H(window)) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(H(window));
}

void SetTrendPicture(NativeWindow window, TrendPicture picture) {
    // A null handle or a window of another class is ignored without an error.
    WindowState* state = TrendStateOf(window);
    if (state == nullptr) {
        return;
    }
    // Runs with the first picture only; later pictures use the same font.
    if (state->font == nullptr) {
        state->font = CreateTextFont(picture);
    }
    // Copied out before the move, after which the parameter's strings can no longer be relied on.
    const std::u16string title = picture.title;
    state->picture = std::move(picture);
    SetNativeText(window, title);
    InvalidateRect(H(window), nullptr, FALSE);
}

// The pointer leads into the window's state: the next SetTrendPicture changes what it shows, and
// it dangles once the window is destroyed.
const TrendPicture* ShownTrendPicture(NativeWindow window) {
    const WindowState* state = TrendStateOf(window);
    return state != nullptr ? &state->picture : nullptr;
}

// Renders afresh instead of copying the screen, so a covered window gives its full picture, with
// the band of a drag under way. Width and height are set even when the result is empty.
std::vector<std::uint32_t> DrawnTrendWindow(NativeWindow window, int& width, int& height) {
    RECT client{};
    GetClientRect(H(window), &client);
    width = client.right;
    height = client.bottom;
    const WindowState* state = TrendStateOf(window);
    if (state == nullptr || width <= 0 || height <= 0) {
        return {};
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    HDC dc = GetDC(H(window));
    {
        Canvas canvas(dc, width, height);
        Render(canvas.dc, state->picture, state->font, width, height, state);
        // GDI may hold drawing calls back in a batch; they must be finished before the bits are
        // read directly.
        GdiFlush();
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // The top byte carries no colour, so it is cleared to let pixels be compared as plain
            // numbers.
            pixels[i] = canvas.bits[i] & 0x00FFFFFF;
        }
    }
    ReleaseDC(H(window), dc);
    return pixels;
}

// Uses the layout that painting uses, so for the client size it gives the areas as drawn, with
// right and bottom turned into width and height.
std::vector<Bounds> TrendPlotAreas(const TrendPicture& picture, int width, int height) {
    std::vector<Bounds> areas;
    for (const RECT& a : LayOut(picture, width, height).areas) {
        areas.push_back(Bounds{a.left, a.top, a.right - a.left, a.bottom - a.top});
    }
    return areas;
}

void WheelNative(NativeWindow window, int x, int y, int notches) {
    POINT at{x, y};
    ClientToScreen(H(window), &at);
    // The cast keeps the sign readable: -1 notch becomes the word 65416, which the handler reads
    // back as -120.
    SendMessageW(H(window), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(notches * WHEEL_DELTA)),
                 MAKELPARAM(at.x, at.y));
}

// Follows the system's order for a double-click. The first press and release form a drag of no
// length, which selects nothing.
void DoubleClickNative(NativeWindow window, int x, int y) {
    const LPARAM at = MAKELPARAM(x, y);
    SendMessageW(H(window), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(H(window), WM_LBUTTONUP, 0, at);
    SendMessageW(H(window), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(H(window), WM_LBUTTONUP, 0, at);
}

// Takes client coordinates. Each message is handled before the next is sent, and the selection
// follows from x0 and x1 alone; the moves only update the band.
void DragNative(NativeWindow window, int x0, int y0, int x1, int y1) {
    SendMessageW(H(window), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y0));
    SendMessageW(H(window), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM((x0 + x1) / 2, (y0 + y1) / 2));
    SendMessageW(H(window), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x1, y1));
    SendMessageW(H(window), WM_LBUTTONUP, 0, MAKELPARAM(x1, y1));
}

}  // namespace platform::win32
