#pragma once
// What the trend window shows, whatever draws it: the points of one transmitter (the one of the
// newest row), the span of time on the axis and whether it follows new rows. The window follows
// the reading until the operator zooms; showing everything again follows again.

#include <cstdint>
#include <string>
#include <vector>

#include "trend/PointSummary.h"
#include "trend/TrendDisplay.h"
#include "trend/TrendPoint.h"

namespace trend {

// The mouse and the keys change the span by these.
inline constexpr double kWheelZoomIn = 0.8;             // per notch
inline constexpr std::int64_t kNarrowestSpan = 10'000;  // 10 s
inline constexpr double kKeyPanShare = 0.2;             // of the span, per arrow key

// The plots' titles, by quantity, and the hint below them; UTF-8.
inline constexpr const char* kPlotTitles[kQuantityCount] = {"P20 Bara", "温度 C", "压力 Bara",
                                                            "密度 Kg/m3"};
inline constexpr char kTrendHint[] =
    "滚轮或 +/- 键缩放时间轴，左右方向键移动，拖动选择时间段，双击或 Home 键恢复全部并跟随新数据。";

class TrendViewState {
  public:
    // Replaces every point (in time order) and follows them all.
    void SetPoints(std::vector<ChartPoint> points, std::int64_t nowMs);
    // Replaces every point and keeps the span, or follows when it followed.
    void ReplacePoints(std::vector<ChartPoint> points, std::int64_t nowMs);
    void AddPoint(const ChartPoint& point, std::int64_t nowMs);
    // Shows [from, to] and stops following; Follow shows everything and follows again.
    void ShowSpan(std::int64_t fromMs, std::int64_t toMs);
    void Follow(std::int64_t nowMs);
    // What the operator does on the time axis, each of which stops following: a zoom about the
    // time pivot by wheel notches (in when positive), a step along the axis (+1 later, -1
    // earlier), a span dragged between two times.
    void Zoom(double notches, double pivot);
    void Pan(int direction);
    void Select(double a, double b);

    std::int64_t From() const { return from_; }
    std::int64_t To() const { return to_; }
    bool Following() const { return following_; }
    // The transmitter's points, in time order.
    const std::vector<ChartPoint>& Shown() const { return shown_; }
    // Every point, in time order.
    std::vector<ChartPoint> All() const;
    // The summary of Shown(), for drawing and the drift.
    const PointSummary& Summary() const { return summary_; }
    // "趋势图 - COM1，地址 1", or "趋势图" without points; UTF-8.
    std::string Title() const;

  private:
    void ShowTransmitter(std::uint8_t com, std::uint8_t address);
    void SpanForFollowing(std::int64_t nowMs);

    // Every point, in time order, in two parts: the shown transmitter's and the others'. Most
    // records hold one transmitter, and a week of its rows is not kept twice.
    std::vector<ChartPoint> shown_;
    std::vector<ChartPoint> others_;
    PointSummary summary_;
    std::uint8_t comNumber_ = 0;
    std::uint8_t slaveAddress_ = 0;
    std::int64_t from_ = 0;
    std::int64_t to_ = 1;
    bool following_ = true;
};

struct TimeSpan {
    std::int64_t from;
    std::int64_t to;
};
// The span `factor` times as wide about `pivot` (milliseconds), never narrower than 10 s.
TimeSpan ZoomedSpan(std::int64_t from, std::int64_t to, double factor, double pivot);
// The span moved by a step of kKeyPanShare of its width, later (+1) or earlier (-1).
TimeSpan PannedSpan(std::int64_t from, std::int64_t to, int direction);
// The span between two times the operator dragged between, in either order.
TimeSpan DraggedSpan(double a, double b);

// A plot's value axis for its lines: their range with a margin, or 0 to 1 without values.
struct ValueRange {
    double low;
    double high;
};
ValueRange PlotValueRange(const DisplayLines& lines);

}  // namespace trend
