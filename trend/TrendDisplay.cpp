/*
 * Turns a time-ordered run of points into the polylines a plot draws for a span, with one
 * DisplayLines per quantity. BuildLines first cuts the points to the span; a few are copied as
 * they are, while many are walked in equal time slices that keep the lowest and highest point.
 * Both routes feed a LineBuilder per quantity, which decides where a line ends and widens the
 * value range. The results are flat arrays, which Line cuts back into single lines.
 */
#include "trend/TrendDisplay.h"

#include <algorithm>
#include <cmath>

namespace trend {
namespace {

// Appends to one DisplayLines and opens lines late: a break only marks the line closed, so several
// breaks in a row, or one at either end, leave no empty line. It holds a reference, so the output
// must outlive it and stay in place.
class LineBuilder {
  public:
    LineBuilder(DisplayLines& out, std::int64_t joinLimit) : out_(out), joinLimit_(joinLimit) {}

    void Break() { open_ = false; }

    void Add(std::int64_t at, double value) {
        // A distance of exactly the limit still joins: at 300000 ms the line goes on, at 300001 ms
        // a new one starts.
        if (open_ && at - lastAt_ > joinLimit_) {
            open_ = false;
        }
        if (!open_) {
            // Taken before the push, so it is the index the new point is about to get.
            out_.lineStarts.push_back(out_.points.size());
            open_ = true;
        }
        out_.points.push_back({static_cast<double>(at), value});
        lastAt_ = at;
        out_.low = std::min(out_.low, value);
        out_.high = std::max(out_.high, value);
    }

  private:
    DisplayLines& out_;
    std::int64_t joinLimit_;
    bool open_ = false;
    std::int64_t lastAt_ = 0;
};

}  // namespace

std::span<const DisplayPoint> DisplayLines::Line(std::size_t i) const {
    // i must be below LineCount(). The last line ends with the points: starts {0, 3} over 5 points
    // give [0, 3) and [3, 5).
    const std::size_t begin = lineStarts[i];
    const std::size_t end = i + 1 < lineStarts.size() ? lineStarts[i + 1] : points.size();
    return std::span<const DisplayPoint>(points).subspan(begin, end - begin);
}

namespace {

// The lines of several quantities at once: the slices' bounds are found once, and each point at
// a slice's edge is read once for all of them.
void BuildLines(std::span<const ChartPoint> points, std::span<const Quantity> quantities,
                std::int64_t fromMs, std::int64_t toMs, const PointSummary* summary,
                DisplayLines* outs) {
    // An inverted range, so that the first value sets both ends. Without values low stays above
    // high, which PlotValueRange takes as empty.
    for (std::size_t i = 0; i < quantities.size(); ++i) {
        outs[i].low = INFINITY;
        outs[i].high = -INFINITY;
    }
    const std::span<const ChartPoint> within = PointsWithin(points, fromMs, toMs);
    // The slice is a view into points, so the pointer difference is its offset. Indexes below
    // count from the start of points, not of the slice.
    const auto first = points.begin() + (within.data() - points.data());
    const auto last = first + static_cast<std::ptrdiff_t>(within.size());
    if (static_cast<std::size_t>(last - first) <= kDisplayRawLimit) {
        for (std::size_t i = 0; i < quantities.size(); ++i) {
            DisplayLines& out = outs[i];
            LineBuilder lines(out, kDisplayJoinLimitMs);
            out.points.reserve(static_cast<std::size_t>(last - first));
            for (auto p = first; p != last; ++p) {
                const double v = p->values[quantities[i]];
                if (std::isnan(v)) {
                    lines.Break();
                } else {
                    lines.Add(p->unixMilliseconds, v);
                }
            }
        }
        return;
    }

    // Each slice gives its lowest and highest value in the order they came.
    const double width = static_cast<double>(std::max<std::int64_t>(toMs - fromMs, 1)) /
                         static_cast<double>(kDisplaySlices);
    // The lowest and highest values of neighbouring slices can lie two slices apart.
    const std::int64_t joinLimit =
        std::max(kDisplayJoinLimitMs, static_cast<std::int64_t>(2 * width) + 1);
    // For a week the slices are 604800 ms wide, which raises the join limit from 300000 to 1209601
    // ms.
    std::vector<LineBuilder> builders;
    builders.reserve(quantities.size());
    for (std::size_t i = 0; i < quantities.size(); ++i) {
        outs[i].points.reserve(2 * kDisplaySlices);
        builders.emplace_back(outs[i], joinLimit);
    }
    auto p = first;
    for (std::size_t slice = 0; slice < kDisplaySlices && p != last; ++slice) {
        // The bound is exclusive. The last slice ends at toMs + 1, so a point exactly at toMs is
        // taken and rounding in width cannot drop it.
        const auto sliceEnd =
            slice + 1 == kDisplaySlices
                ? static_cast<double>(toMs) + 1
                : static_cast<double>(fromMs) + width * static_cast<double>(slice + 1);
        const auto begin = static_cast<std::size_t>(p - points.begin());
        const auto end =
            summary != nullptr
                ? summary->FirstNotBefore(points, sliceEnd, begin,
                                          static_cast<std::size_t>(last - points.begin()))
                : static_cast<std::size_t>(
                      std::partition_point(p, last,
                                           [sliceEnd](const ChartPoint& point) {
                                               return static_cast<double>(point.unixMilliseconds) <
                                                      sliceEnd;
                                           }) -
                      points.begin());
        // An empty slice makes no break itself; the join limit decides whether the line crosses
        // it.
        if (end == begin) {
            continue;
        }
        const std::array<Extremes, kQuantityCount> extremes =
            ExtremesOf(points, summary, begin, end);
        p = points.begin() + static_cast<std::ptrdiff_t>(end);
        for (std::size_t i = 0; i < quantities.size(); ++i) {
            const Quantity quantity = quantities[i];
            const Extremes& e = extremes[quantity];
            LineBuilder& lines = builders[i];
            // No value of this quantity here. Missing replies break the line only in such a slice;
            // beside real values they do not split it.
            if (e.lowest == kNoPoint) {
                if (e.gap) {
                    lines.Break();
                }
                continue;
            }
            const ChartPoint* lowest = &points[e.lowest];
            const ChartPoint* highest = &points[e.highest];
            // Time order matters, as LineBuilder measures the distance from the point before. With
            // the highest at second 2 and the lowest at second 5, the highest goes first.
            const ChartPoint* a =
                lowest->unixMilliseconds <= highest->unixMilliseconds ? lowest : highest;
            const ChartPoint* b = a == lowest ? highest : lowest;
            lines.Add(a->unixMilliseconds, a->values[quantity]);
            // One point can be both extremes, as in a slice with a single value, and is then added
            // once.
            if (b != a) {
                lines.Add(b->unixMilliseconds, b->values[quantity]);
            }
        }
    }
}

}  // namespace

DisplayLines BuildDisplayLines(std::span<const ChartPoint> points, Quantity quantity,
                               std::int64_t fromMs, std::int64_t toMs,
                               const PointSummary* summary) {
    DisplayLines out;
    BuildLines(points, std::span<const Quantity>(&quantity, 1), fromMs, toMs, summary, &out);
    return out;
}

std::array<DisplayLines, kQuantityCount> BuildAllDisplayLines(std::span<const ChartPoint> points,
                                                              std::int64_t fromMs,
                                                              std::int64_t toMs,
                                                              const PointSummary* summary) {
    // BuildLines fills the output by position in this list and callers index it by quantity, so
    // each must stand at its own index.
    static constexpr std::array<Quantity, kQuantityCount> kAll{kP20, kTemperature, kPressure,
                                                               kDensity};
    std::array<DisplayLines, kQuantityCount> out;
    BuildLines(points, kAll, fromMs, toMs, summary, out.data());
    return out;
}

}  // namespace trend
