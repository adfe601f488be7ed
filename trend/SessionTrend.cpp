#include "trend/SessionTrend.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "trend/MeasurementCsvReader.h"

namespace trend {

SessionTrend::SessionTrend(std::filesystem::path recordDirectory)
    : directory_(std::move(recordDirectory)) {}

std::vector<TrendPoint> SessionTrend::OpeningPoints(std::int64_t nowMs) const {
    const std::int64_t since = nowMs - kTrendHistoryMilliseconds;
    RecordReadResult record = ReadMeasurementRecords(directory_, since);
    for (const std::string& note : record.notes) {
        std::fprintf(stderr, "vellicor: trend: %s\n", note.c_str());
    }
    // The record holds this session's rows too, unless writing them failed: they come from the
    // session's own list.
    std::vector<TrendPoint> points = std::move(record.points);
    if (!session_.empty()) {
        const std::int64_t sessionStart = session_.front().unixMilliseconds;
        points.erase(std::lower_bound(points.begin(), points.end(), sessionStart,
                                      [](const TrendPoint& p, std::int64_t t) {
                                          return p.unixMilliseconds < t;
                                      }),
                     points.end());
        for (const TrendPoint& p : session_) {
            if (p.unixMilliseconds >= since) {
                points.push_back(p);
            }
        }
    }
    return points;
}

}  // namespace trend
