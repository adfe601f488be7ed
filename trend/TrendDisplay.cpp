#include "trend/TrendDisplay.h"

#include <algorithm>
#include <cmath>

namespace trend {
namespace {

class LineBuilder {
  public:
    LineBuilder(DisplayLines& out, std::int64_t joinLimit) : out_(out), joinLimit_(joinLimit) {}

    void Break() { open_ = false; }

    void Add(std::int64_t at, double value) {
        if (open_ && at - lastAt_ > joinLimit_) {
            open_ = false;
        }
        if (!open_) {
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
    const std::size_t begin = lineStarts[i];
    const std::size_t end = i + 1 < lineStarts.size() ? lineStarts[i + 1] : points.size();
    return std::span<const DisplayPoint>(points).subspan(begin, end - begin);
}

DisplayLines BuildDisplayLines(std::span<const TrendPoint> points, Quantity quantity,
                               std::int64_t fromMs, std::int64_t toMs) {
    DisplayLines out;
    out.low = INFINITY;
    out.high = -INFINITY;
    const auto first = std::lower_bound(
        points.begin(), points.end(), fromMs,
        [](const TrendPoint& p, std::int64_t t) { return p.unixMilliseconds < t; });
    const auto last = std::upper_bound(
        first, points.end(), toMs,
        [](std::int64_t t, const TrendPoint& p) { return t < p.unixMilliseconds; });
    if (static_cast<std::size_t>(last - first) <= kDisplayRawLimit) {
        LineBuilder lines(out, kDisplayJoinLimitMs);
        out.points.reserve(static_cast<std::size_t>(last - first));
        for (auto p = first; p != last; ++p) {
            const double v = p->values[quantity];
            if (std::isnan(v)) {
                lines.Break();
            } else {
                lines.Add(p->unixMilliseconds, v);
            }
        }
        return out;
    }

    // Each slice gives its lowest and highest value in the order they came.
    out.points.reserve(2 * kDisplaySlices);
    const double width = static_cast<double>(std::max<std::int64_t>(toMs - fromMs, 1)) /
                         static_cast<double>(kDisplaySlices);
    // The lowest and highest values of neighbouring slices can lie two slices apart.
    LineBuilder lines(out, std::max(kDisplayJoinLimitMs, static_cast<std::int64_t>(2 * width) + 1));
    auto p = first;
    for (std::size_t slice = 0; slice < kDisplaySlices && p != last; ++slice) {
        const auto sliceEnd =
            slice + 1 == kDisplaySlices
                ? static_cast<double>(toMs) + 1
                : static_cast<double>(fromMs) + width * static_cast<double>(slice + 1);
        bool any = false;
        bool gap = false;
        const TrendPoint* lowest = nullptr;
        const TrendPoint* highest = nullptr;
        for (; p != last && static_cast<double>(p->unixMilliseconds) < sliceEnd; ++p) {
            any = true;
            const double v = p->values[quantity];
            if (std::isnan(v)) {
                gap = true;
                continue;
            }
            if (lowest == nullptr || v < lowest->values[quantity]) {
                lowest = &*p;
            }
            if (highest == nullptr || v > highest->values[quantity]) {
                highest = &*p;
            }
        }
        if (!any) {
            continue;
        }
        if (lowest == nullptr) {
            if (gap) {
                lines.Break();
            }
            continue;
        }
        const TrendPoint* a =
            lowest->unixMilliseconds <= highest->unixMilliseconds ? lowest : highest;
        const TrendPoint* b = a == lowest ? highest : lowest;
        lines.Add(a->unixMilliseconds, a->values[quantity]);
        if (b != a) {
            lines.Add(b->unixMilliseconds, b->values[quantity]);
        }
    }
    return out;
}

}  // namespace trend
