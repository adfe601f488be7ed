/*
 * Joins the points of the running session with those read back from the record files. The record
 * can be read at once through OpeningPoints, or on another thread through StartReading, whose
 * result TakeFinishedRecord later puts into the view. Both ways merge in WithRecord.
 */
#include "trend/SessionTrend.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace trend {

SessionTrend::SessionTrend(std::filesystem::path recordDirectory)
    : directory_(std::move(recordDirectory)) {}

std::vector<ChartPoint> SessionTrend::SessionPoints(std::int64_t nowMs) const {
    const std::int64_t since = nowMs - kTrendHistoryMilliseconds;
    std::vector<ChartPoint> points;
    std::copy_if(session_.begin(), session_.end(), std::back_inserter(points),
                 [since](const ChartPoint& p) { return p.unixMilliseconds >= since; });
    return points;
}

std::unique_ptr<RecordLoad> SessionTrend::StartReading(std::int64_t nowMs,
                                                       std::function<void()> finished) const {
    return std::make_unique<RecordLoad>(directory_, nowMs - kTrendHistoryMilliseconds,
                                        nowMs + kTrendFutureMilliseconds, std::move(finished));
}

// Reads on the calling thread, which waits until all files are done.
std::vector<ChartPoint> SessionTrend::OpeningPoints(std::int64_t nowMs) const {
    return WithRecord(ReadMeasurementRecords(directory_, nowMs - kTrendHistoryMilliseconds,
                                             nowMs + kTrendFutureMilliseconds),
                      SessionPoints(nowMs));
}

std::vector<ChartPoint> WithRecord(ChartReadResult record, const std::vector<ChartPoint>& shown) {
    for (const std::string& note : record.notes) {
        std::fprintf(stderr, "vellicor: trend: %s\n", note.c_str());
    }
    // The record holds this session's rows too, unless writing them failed: they come from the
    // session's own list.
    std::vector<ChartPoint> points = std::move(record.points);
    // Both lists must be in time order. With record times 10, 20, 30, 40 and a session starting at
    // 30, the rows 30 and 40 are cut and the session's points appended, so none appears twice.
    if (!shown.empty()) {
        const std::int64_t sessionStart = shown.front().unixMilliseconds;
        points.erase(std::lower_bound(points.begin(), points.end(), sessionStart,
                                      [](const ChartPoint& p, std::int64_t t) {
                                          return p.unixMilliseconds < t;
                                      }),
                     points.end());
        points.insert(points.end(), shown.begin(), shown.end());
    }
    return points;
}

bool TakeFinishedRecord(std::unique_ptr<RecordLoad>& load, TrendViewState& view,
                        std::int64_t nowMs) {
    if (load == nullptr) {
        return false;
    }
    std::optional<ChartReadResult> record = load->Take();
    if (!record) {
        return false;
    }
    // Joins the reading thread, which may still be inside `finished`; the result was already moved
    // out. With load now null, later calls return false.
    load.reset();
    // Merges with what the view holds now, so points added during the read are kept.
    view.ReplacePoints(WithRecord(std::move(*record), view.All()), nowMs);
    return true;
}

}  // namespace trend
