#pragma once
// The points a trend window opens with, whatever draws it: the measurement record's rows of the
// last 7 days before this session's first row, then this session's own rows, kept from start-up.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "trend/TrendPoint.h"

namespace trend {

inline constexpr std::int64_t kTrendHistoryMilliseconds = 7LL * 24 * 3600 * 1000;

class SessionTrend {
  public:
    // recordDirectory: where the measurement record lies (RevData under the current directory).
    explicit SessionTrend(std::filesystem::path recordDirectory);

    void Add(const TrendPoint& point) { session_.push_back(point); }

    // Files of the record that cannot be read are noted on standard error.
    std::vector<TrendPoint> OpeningPoints(std::int64_t nowMs) const;

  private:
    std::filesystem::path directory_;
    std::vector<TrendPoint> session_;
};

}  // namespace trend
