#pragma once
// Summaries of a time-ordered list of points, a block at a time, so that a plot's time slices
// and the drift over a span of millions of points visit blocks rather than points: per quantity,
// where a block's first lowest and first highest values lie and whether it has a gap; for the
// density, the sums of its least-squares fit. Kept up to date as points are added at the end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "trend/TrendPoint.h"

namespace trend {

inline constexpr std::size_t kSummaryBlock = 128;
inline constexpr std::size_t kNoPoint = static_cast<std::size_t>(-1);

// A stretch's values of one quantity: the indexes of its first lowest and first highest value
// (kNoPoint without values), and whether a value is missing in it.
struct Extremes {
    std::size_t lowest = kNoPoint;
    std::size_t highest = kNoPoint;
    bool gap = false;
};

// The density's values of a stretch for a least-squares fit, their times and values taken about
// an origin so that the sums keep their precision: count, sums of t, d, t*t, t*d, and the times
// of the first and last value.
struct DriftSums {
    double count = 0;
    double t = 0;
    double d = 0;
    double tt = 0;
    double td = 0;
    std::int64_t earliest = 0;
    std::int64_t latest = 0;
};

class PointSummary {
  public:
    // Summarises `points` anew; Extend takes the points added at their end since.
    void Rebuild(std::span<const ChartPoint> points);
    void Extend(std::span<const ChartPoint> points);

    // Of points [from, to) of the list summarised, every quantity's.
    std::array<Extremes, kQuantityCount> ExtremesOf(std::span<const ChartPoint> points,
                                                    std::size_t from, std::size_t to) const;
    DriftSums SumsOf(std::span<const ChartPoint> points, std::size_t from, std::size_t to) const;
    // The index of the first point of [from, to) at or after `time` (to when none is): the
    // blocks' first times are searched, then one block, so that the search stays in the cache.
    std::size_t FirstNotBefore(std::span<const ChartPoint> points, double time, std::size_t from,
                               std::size_t to) const;
    // The origin of the sums.
    std::int64_t OriginTime() const { return originTime_; }
    double OriginDensity() const { return originDensity_; }

  private:
    static constexpr std::uint16_t kNone = 0xFFFF;
    // The values are kept beside their offsets: a span of a week visits a block for each, and
    // looking the points up would miss the cache every time.
    struct Block {
        std::array<std::uint16_t, kQuantityCount> lowest;  // offsets in the block, or kNone
        std::array<std::uint16_t, kQuantityCount> highest;
        std::array<double, kQuantityCount> low;
        std::array<double, kQuantityCount> high;
        std::uint8_t gaps = 0;  // a bit per quantity
        DriftSums sums;
    };
    void Add(std::span<const ChartPoint> points, std::size_t index);
    void AddToSums(const ChartPoint& point, DriftSums& sums) const;

    std::vector<Block> blocks_;
    std::vector<std::int64_t> firstTimes_;  // of each block
    std::size_t covered_ = 0;               // points summarised
    std::int64_t originTime_ = 0;
    double originDensity_ = 0;
};

// Without a summary: the stretch's points one by one.
std::array<Extremes, kQuantityCount> ExtremesOf(std::span<const ChartPoint> points,
                                                const PointSummary* summary, std::size_t from,
                                                std::size_t to);

}  // namespace trend
