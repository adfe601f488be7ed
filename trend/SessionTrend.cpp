#include "trend/SessionTrend.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace trend {

SessionTrend::SessionTrend(std::filesystem::path recordDirectory)
    : directory_(std::move(recordDirectory)) {}

std::vector<TrendPoint> SessionTrend::SessionPoints(std::int64_t nowMs) const {
    const std::int64_t since = nowMs - kTrendHistoryMilliseconds;
    std::vector<TrendPoint> points;
    std::copy_if(session_.begin(), session_.end(), std::back_inserter(points),
                 [since](const TrendPoint& p) { return p.unixMilliseconds >= since; });
    return points;
}

std::unique_ptr<RecordLoad> SessionTrend::StartReading(std::int64_t nowMs,
                                                       std::function<void()> finished) const {
    return std::make_unique<RecordLoad>(directory_, nowMs - kTrendHistoryMilliseconds,
                                        nowMs + kTrendFutureMilliseconds, std::move(finished));
}

std::vector<TrendPoint> SessionTrend::OpeningPoints(std::int64_t nowMs) const {
    return WithRecord(ReadMeasurementRecords(directory_, nowMs - kTrendHistoryMilliseconds,
                                             nowMs + kTrendFutureMilliseconds),
                      SessionPoints(nowMs));
}

std::vector<TrendPoint> WithRecord(RecordReadResult record, const std::vector<TrendPoint>& shown) {
    for (const std::string& note : record.notes) {
        std::fprintf(stderr, "vellicor: trend: %s\n", note.c_str());
    }
    // The record holds this session's rows too, unless writing them failed: they come from the
    // session's own list.
    std::vector<TrendPoint> points = std::move(record.points);
    if (!shown.empty()) {
        const std::int64_t sessionStart = shown.front().unixMilliseconds;
        points.erase(std::lower_bound(points.begin(), points.end(), sessionStart,
                                      [](const TrendPoint& p, std::int64_t t) {
                                          return p.unixMilliseconds < t;
                                      }),
                     points.end());
        points.insert(points.end(), shown.begin(), shown.end());
    }
    return points;
}

}  // namespace trend
