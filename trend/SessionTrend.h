#pragma once
// The points a trend window opens with, whatever draws it: the measurement record's rows of the
// last 7 days before this session's first row, then this session's own rows, kept from start-up.
// The window opens with the session's rows at once and takes the record's when they are read.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "trend/MeasurementCsvReader.h"
#include "trend/RecordLoad.h"
#include "trend/TrendPoint.h"
#include "trend/TrendViewState.h"

namespace trend {

inline constexpr std::int64_t kTrendHistoryMilliseconds = 7LL * 24 * 3600 * 1000;
// A row dated further ahead of the clock than this cannot be right (a clock set wrong, a hostile
// file); it would squeeze the real rows into a dot, so it is counted as a bad row.
inline constexpr std::int64_t kTrendFutureMilliseconds = 24LL * 3600 * 1000;

// The text the window shows where the drift goes while the record is read; UTF-8.
inline constexpr char kTrendReadingText[] = "正在读取测量记录……";

class SessionTrend {
  public:
    // recordDirectory: where the measurement record lies (RevData under the current directory).
    explicit SessionTrend(std::filesystem::path recordDirectory);

    void Add(const ChartPoint& point) { session_.push_back(point); }

    // This session's points of the week before nowMs.
    std::vector<ChartPoint> SessionPoints(std::int64_t nowMs) const;
    // Starts reading the record's week before nowMs; `finished` is called on the reading thread.
    std::unique_ptr<RecordLoad> StartReading(std::int64_t nowMs,
                                             std::function<void()> finished) const;
    // The record read and this session's points, at once (for tests and the benchmark).
    std::vector<ChartPoint> OpeningPoints(std::int64_t nowMs) const;

  private:
    std::filesystem::path directory_;
    std::vector<ChartPoint> session_;
};

// The record's points before the first of `shown` (what a window has of this session so far, in
// time order), then `shown`. Files of the record that cannot be read are noted on standard
// error.
std::vector<ChartPoint> WithRecord(ChartReadResult record, const std::vector<ChartPoint>& shown);

// Once `load` has finished: its rows put before what `view` shows, and the load let go. True
// when the view changed.
bool TakeFinishedRecord(std::unique_ptr<RecordLoad>& load, TrendViewState& view,
                        std::int64_t nowMs);

}  // namespace trend
