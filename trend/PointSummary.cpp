/*
 * Groups the points by index into blocks of 128 and keeps each block's extremes, gap bits and
 * density sums, so that a query over [from, to) combines whole blocks and walks single points only
 * where a block is cut or not yet full. Rebuild and Extend feed the points in index order through
 * Add into the last block. The points themselves are not stored, so a query must be handed the
 * same list that was summarised. The sums of all blocks share one origin, which is what lets them
 * be added up.
 */
#include "trend/PointSummary.h"

#include <algorithm>
#include <cmath>

namespace trend {
namespace {

// The stretch's values so far: Extremes and the values at its indexes.
struct Running {
    Extremes e;
    double low = 0;
    double high = 0;

    // The next values in index order: the first lowest and first highest stay first.
    void Take(std::size_t lowIndex, double lowValue, std::size_t highIndex, double highValue) {
        // Strict comparisons keep the earlier index on a tie: values 5, 3, 3 at indexes 10, 11, 12
        // give lowest 11. The kNoPoint test comes first because low means nothing until a value
        // was taken.
        if (e.lowest == kNoPoint || lowValue < low) {
            e.lowest = lowIndex;
            low = lowValue;
        }
        if (e.highest == kNoPoint || highValue > high) {
            e.highest = highIndex;
            high = highValue;
        }
    }
    void TakePoint(std::span<const ChartPoint> points, Quantity q, std::size_t index) {
        const double v = points[index].values[q];
        if (std::isnan(v)) {
            e.gap = true;
        } else {
            Take(index, v, index, v);
        }
    }
};

// `part` must lie after `into` in the list, since its latest time simply replaces the one held. An
// empty part has to be left out: its zero times would overwrite real ones.
void Join(DriftSums& into, const DriftSums& part) {
    if (part.count == 0) {
        return;
    }
    if (into.count == 0) {
        into.earliest = part.earliest;
    }
    into.latest = part.latest;
    into.count += part.count;
    into.t += part.t;
    into.d += part.d;
    into.tt += part.tt;
    into.td += part.td;
}

}  // namespace

void PointSummary::Rebuild(std::span<const ChartPoint> points) {
    blocks_.clear();
    firstTimes_.clear();
    covered_ = 0;
    originTime_ = points.empty() ? 0 : points.front().unixMilliseconds;
    originDensity_ = 0;
    for (const ChartPoint& p : points) {
        if (!std::isnan(p.values[kDensity])) {
            originDensity_ = p.values[kDensity];
            break;
        }
    }
    Extend(points);
}

// Continues at covered_, so calling it again with an unchanged list adds nothing. It does not look
// at points already covered: if those change or are dropped from the front, only Rebuild gives a
// right summary.
void PointSummary::Extend(std::span<const ChartPoint> points) {
    if (covered_ == 0 && !points.empty()) {
        originTime_ = points.front().unixMilliseconds;
        if (!std::isnan(points.front().values[kDensity])) {
            originDensity_ = points.front().values[kDensity];
        }
    }
    for (; covered_ < points.size(); ++covered_) {
        Add(points, covered_);
    }
}

void PointSummary::AddToSums(const ChartPoint& point, DriftSums& sums) const {
    const double d = point.values[kDensity];
    if (std::isnan(d)) {
        return;
    }
    // The difference is taken in integers before the cast, so t*t stays small enough to add up
    // well. A point 2000 ms after the origin and 1.5 above its density gives t 2000, d 1.5, tt
    // 4000000, td 3000.
    const double t = static_cast<double>(point.unixMilliseconds - originTime_);
    const double dd = d - originDensity_;
    DriftSums one{1, t, dd, t * t, t * dd, point.unixMilliseconds, point.unixMilliseconds};
    Join(sums, one);
}

// Indexes must come without a hole, because a block's place in blocks_ is taken to be index / 128.
// Index 300 has start 256 and offset 44 in block 2; index 256 was the one that opened that block.
void PointSummary::Add(std::span<const ChartPoint> points, std::size_t index) {
    const std::size_t start = index / kSummaryBlock * kSummaryBlock;
    if (index == start) {
        firstTimes_.push_back(points[index].unixMilliseconds);
        Block& block = blocks_.emplace_back();
        block.lowest.fill(kNone);
        block.highest.fill(kNone);
    }
    Block& block = blocks_.back();
    const ChartPoint& p = points[index];
    const auto offset = static_cast<std::uint16_t>(index - start);
    for (std::size_t q = 0; q < kQuantityCount; ++q) {
        const double v = p.values[q];
        if (std::isnan(v)) {
            block.gaps = static_cast<std::uint8_t>(block.gaps | (1u << q));
            continue;
        }
        if (block.lowest[q] == kNone || v < block.low[q]) {
            block.lowest[q] = offset;
            block.low[q] = v;
        }
        if (block.highest[q] == kNone || v > block.high[q]) {
            block.highest[q] = offset;
            block.high[q] = v;
        }
    }
    AddToSums(p, block.sums);
}

std::array<Extremes, kQuantityCount> PointSummary::ExtremesOf(std::span<const ChartPoint> points,
                                                              std::size_t from,
                                                              std::size_t to) const {
    std::array<Running, kQuantityCount> r;
    std::size_t i = from;
    while (i < to) {
        const std::size_t b = i / kSummaryBlock;
        const std::size_t start = b * kSummaryBlock;
        // A block counts only if it lies wholly inside the range and is full. For [100, 400) with
        // all points covered, 100 to 127 are walked singly, blocks 1 and 2 stand for 128 to 383,
        // and 384 to 399 are walked again.
        if (i == start && start + kSummaryBlock <= std::min(to, covered_)) {
            const Block& block = blocks_[b];
            for (std::size_t q = 0; q < kQuantityCount; ++q) {
                r[q].e.gap = r[q].e.gap || (block.gaps & (1u << q)) != 0;
                // The first value in a block sets both offsets, so testing lowest answers for
                // highest too.
                if (block.lowest[q] != kNone) {
                    r[q].Take(start + block.lowest[q], block.low[q], start + block.highest[q],
                              block.high[q]);
                }
            }
            i += kSummaryBlock;
        } else {
            for (std::size_t q = 0; q < kQuantityCount; ++q) {
                r[q].TakePoint(points, static_cast<Quantity>(q), i);
            }
            ++i;
        }
    }
    // Listed by hand: a further quantity must be added here and in the free function below.
    return {r[0].e, r[1].e, r[2].e, r[3].e};
}

DriftSums PointSummary::SumsOf(std::span<const ChartPoint> points, std::size_t from,
                               std::size_t to) const {
    DriftSums sums;
    std::size_t i = from;
    while (i < to) {
        const std::size_t b = i / kSummaryBlock;
        const std::size_t start = b * kSummaryBlock;
        if (i == start && start + kSummaryBlock <= std::min(to, covered_)) {
            Join(sums, blocks_[b].sums);
            i += kSummaryBlock;
        } else {
            AddToSums(points[i], sums);
            ++i;
        }
    }
    return sums;
}

std::size_t PointSummary::FirstNotBefore(std::span<const ChartPoint> points, double time,
                                         std::size_t from, std::size_t to) const {
    const auto before = [time](const ChartPoint& p) {
        return static_cast<double>(p.unixMilliseconds) < time;
    };
    // The block times reach only as far as covered_, so a longer range is searched in the points
    // directly.
    if (to > covered_) {
        return static_cast<std::size_t>(
            std::partition_point(points.begin() + static_cast<std::ptrdiff_t>(from),
                                 points.begin() + static_cast<std::ptrdiff_t>(to), before) -
            points.begin());
    }
    // The first block that starts at or after `time`; the point sought lies in the block before.
    const std::size_t firstBlock = from / kSummaryBlock;
    const std::size_t lastBlock = (to + kSummaryBlock - 1) / kSummaryBlock;
    const auto block =
        std::partition_point(firstTimes_.begin() + static_cast<std::ptrdiff_t>(firstBlock),
                             firstTimes_.begin() + static_cast<std::ptrdiff_t>(lastBlock),
                             [time](std::int64_t t) { return static_cast<double>(t) < time; });
    const std::size_t b = static_cast<std::size_t>(block - firstTimes_.begin());
    if (b * kSummaryBlock <= from) {
        return from;  // every point from `from` on is at or after `time`
    }
    // For [200, 400) and b = 2, block 2 starts at or after `time` and block 1 before it, so 200 to
    // 255 are searched. If all of those are earlier, the search ends at 256, which is the right
    // answer.
    const std::size_t start = std::max(from, b == 0 ? 0 : (b - 1) * kSummaryBlock);
    const std::size_t end = std::min(to, b * kSummaryBlock);
    return static_cast<std::size_t>(
        std::partition_point(points.begin() + static_cast<std::ptrdiff_t>(start),
                             points.begin() + static_cast<std::ptrdiff_t>(end), before) -
        points.begin());
}

std::array<Extremes, kQuantityCount> ExtremesOf(std::span<const ChartPoint> points,
                                                const PointSummary* summary, std::size_t from,
                                                std::size_t to) {
    if (summary != nullptr) {
        return summary->ExtremesOf(points, from, to);
    }
    std::array<Running, kQuantityCount> r;
    for (std::size_t i = from; i < to; ++i) {
        for (std::size_t q = 0; q < kQuantityCount; ++q) {
            r[q].TakePoint(points, static_cast<Quantity>(q), i);
        }
    }
    return {r[0].e, r[1].e, r[2].e, r[3].e};
}

}  // namespace trend
