/*
 * Keeps the session's rows and turns the trend's state into a picture for a native window to draw.
 * The window reports gestures, wake-ups and its closing through the TrendWindowEvents overrides; a
 * gesture changes view_, and Redraw then sends a complete new picture. A null window_ means that
 * no window is open: rows still go into session_, but nothing is drawn.
 */
#include "trend/win32/Win32TrendSession.h"

#include <array>
#include <chrono>
#include <cmath>

#include "platform/TextFunctions.h"
#include "platform/win32/Win32Platform.h"
#include "trend/DensityDrift.h"
#include "trend/TrendDisplay.h"

namespace trend {
namespace {

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Top to bottom, the density's the largest.
constexpr Quantity kPlotOrder[] = {kDensity, kP20, kPressure, kTemperature};

}  // namespace

platform::win32::TrendPicture BuildTrendPicture(const TrendViewState& view, bool reading) {
    platform::win32::TrendPicture picture;
    picture.title = Utf8ToUtf16(view.Title());
    picture.from = static_cast<double>(view.From());
    picture.to = static_cast<double>(view.To());
    const std::array<DisplayLines, kQuantityCount> shapes =
        BuildAllDisplayLines(view.Shown(), view.From(), view.To(), &view.Summary());
    // The plots are pushed in display order, while shapes is indexed by quantity, so the order on
    // screen can change without touching the lookup.
    for (const Quantity quantity : kPlotOrder) {
        platform::win32::TrendPlotPicture plot;
        plot.title = Utf8ToUtf16(kPlotTitles[quantity]);
        const bool density = quantity == kDensity;
        plot.weight = density ? 3 : 1;
        plot.timeTicks = density ? 7 : 5;
        plot.valueTicks = density ? 5 : 3;
        plot.lineWidth = density ? 2 : 1;
        plot.decimals = quantity == kTemperature ? 1 : 2;
        const DisplayLines& lines = shapes[quantity];
        const ValueRange range = PlotValueRange(lines);
        plot.low = range.low;
        plot.high = range.high;
        for (std::size_t i = 0; i < lines.LineCount(); ++i) {
            // A value with gaps on both sides is passed on as a line of one point.
            auto& line = plot.lines.emplace_back();
            for (const DisplayPoint& p : lines.Line(i)) {
                line.emplace_back(p.unixMilliseconds, p.value);
            }
        }
        picture.plots.push_back(std::move(plot));
    }
    picture.drift =
        Utf8ToUtf16(reading ? std::string(kTrendReadingText)
                            : FormatDensityDrift(ComputeDensityDrift(view.Shown(), view.Summary(),
                                                                     view.From(), view.To())));
    picture.hint = Utf8ToUtf16(kTrendHint);
    return picture;
}

Win32TrendSession::Win32TrendSession(std::filesystem::path recordDirectory)
    : session_(std::move(recordDirectory)) {}

Win32TrendSession::~Win32TrendSession() {
    // The reading goes first, because its callback wakes the window that is destroyed next.
    load_.reset();
    if (window_ != nullptr) {
        platform::win32::DestroyNativeWindow(window_);
    }
}

void Win32TrendSession::OnMeasurement(const MeasurementRow& row) {
    const ChartPoint point = ToChartPoint(row);
    session_.Add(point);
    // Without a window the row needs to reach session_ only, since Open fills view_ from there.
    if (window_ != nullptr) {
        view_.AddPoint(point, NowMs());
        Redraw();
    }
}

void Win32TrendSession::Open(CWnd& owner) {
    if (window_ != nullptr) {
        platform::win32::BringTrendWindowForward(window_);
        return;
    }
    const std::int64_t now = NowMs();
    view_.SetPoints(session_.SessionPoints(now), now);
    window_ = platform::win32::CreateTrendWindow(platform::win32::WindowOf(owner), this);
    if (window_ != nullptr) {
        // The callback gets its own copy of the handle, so the reading thread never touches
        // window_, which Closed changes.
        platform::win32::NativeWindow window = window_;
        load_ = session_.StartReading(now, [window] { platform::win32::WakeTrendWindow(window); });
    }
    // Runs once load_ is set, so the first picture already says that the record is being read. If
    // no window could be created, this does nothing and the next Open tries again.
    Redraw();
}

void Win32TrendSession::Zoom(double notches, double pivot) {
    view_.Zoom(notches, pivot);
    Redraw();
}

void Win32TrendSession::Select(double from, double to) {
    view_.Select(from, to);
    Redraw();
}

void Win32TrendSession::Pan(int direction) {
    view_.Pan(direction);
    Redraw();
}

void Win32TrendSession::ShowAll() {
    view_.Follow(NowMs());
    Redraw();
}

void Win32TrendSession::Closed() {
    // The window is already going, so it is only forgotten here, not destroyed. Its reading is
    // dropped too, and view_ keeps its old points until the next Open replaces them.
    window_ = nullptr;
    load_.reset();
}

void Win32TrendSession::Woken() {
    // A wake-up that finds no finished record to take leaves the picture as it is.
    if (TakeFinishedRecord(load_, view_, NowMs())) {
        Redraw();
    }
}

void Win32TrendSession::Redraw() {
    if (window_ != nullptr) {
        platform::win32::SetTrendPicture(window_, BuildTrendPicture(view_, Reading()));
    }
}

TrendWindowOpener TrendWindowOpenerFor(Win32TrendSession& session) {
    return [&session](CWnd& owner) { session.Open(owner); };
}

}  // namespace trend
