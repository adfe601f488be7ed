#pragma once
// The trend window's GDI drawing and mouse, in plain C++ types: it draws the plots it is given
// (their lines already computed by the trend) and reports what the operator does with the mouse
// and the keys; it decides nothing about spans or values. Win32TrendWindow.cpp includes
// windows.h and none of the framework's headers.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/Win32Windows.h"

namespace platform::win32 {

// One plot, drawn below the one before it. Times are milliseconds since 1970.
struct TrendPlotPicture {
    std::u16string title;  // "密度 Kg/m3"
    int weight = 1;        // its share of the window's height
    int decimals = 2;      // of the value labels
    int timeTicks = 5;
    int valueTicks = 3;
    int lineWidth = 1;
    double low = 0;  // the value axis
    double high = 1;
    // Lines of (time, value); a line of one point is drawn as a dot.
    std::vector<std::vector<std::pair<double, double>>> lines;
};

struct TrendPicture {
    std::u16string title;  // of the window
    double from = 0;       // the time axis of every plot
    double to = 1;
    std::vector<TrendPlotPicture> plots;
    std::u16string drift;  // the label below the plots
    std::u16string hint;
};

// What the operator asks of the window.
class TrendWindowEvents {
  public:
    virtual ~TrendWindowEvents() = default;
    // Zoom about the time `pivot` by wheel notches, in when positive (the wheel, + and -).
    virtual void Zoom(double notches, double pivot) = 0;
    // The span between two times (a drag over a plot).
    virtual void Select(double from, double to) = 0;
    // The span moved one step later (+1) or earlier (-1) (the right and left arrows).
    virtual void Pan(int direction) = 0;
    // Everything again (a double click, Home).
    virtual void ShowAll() = 0;
    // The window is gone (closed by the operator or with its owner).
    virtual void Closed() = 0;
    // WakeTrendWindow was called (from another thread): work waits on the window's thread.
    virtual void Woken() = 0;
};

// A visible top-level window owned by owner (may be null), or null on failure.
NativeWindow CreateTrendWindow(NativeWindow owner, TrendWindowEvents* events);
// Brings the window to the front, restored when it was minimised.
void BringTrendWindowForward(NativeWindow window);
// Has Woken called on the window's thread; callable from any thread, and harmless once the
// window is gone.
void WakeTrendWindow(NativeWindow window);
// Shows the picture (and its title) from the next paint on.
void SetTrendPicture(NativeWindow window, TrendPicture picture);
// Where the plots' areas lie in a client area of that size, in the order of picture.plots.
std::vector<Bounds> TrendPlotAreas(const TrendPicture& picture, int width, int height);
// The line colour, 0x00RRGGBB.
inline constexpr std::uint32_t kTrendLineColour = 0x03529D;

// For tests: the picture the window shows (null for another window), and the window drawn as
// its next paint draws it, at its client area's size: 0x00RRGGBB pixels, rows from the top.
const TrendPicture* ShownTrendPicture(NativeWindow window);
std::vector<std::uint32_t> DrawnTrendWindow(NativeWindow window, int& width, int& height);

// The operator's mouse on the window, at client coordinates, for tests: wheel notches (positive
// away from the operator), a double click, a drag with the left button.
void WheelNative(NativeWindow window, int x, int y, int notches);
void DoubleClickNative(NativeWindow window, int x, int y);
void DragNative(NativeWindow window, int x0, int y0, int x1, int y1);

}  // namespace platform::win32
