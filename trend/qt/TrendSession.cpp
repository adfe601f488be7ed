#include "trend/qt/TrendSession.h"

#include <QDateTime>
#include <algorithm>
#include <cstdio>

#include "app/TrendMenu.h"
#include "platform/qt/QtPlatform.h"
#include "trend/MeasurementCsvReader.h"

namespace trend {

TrendSession::TrendSession(std::filesystem::path recordDirectory)
    : directory_(std::move(recordDirectory)) {}

void TrendSession::OnMeasurement(const MeasurementRow& row) {
    const TrendPoint point = ToTrendPoint(row);
    session_.push_back(point);
    if (window_ != nullptr) {
        window_->AddPoint(point);
    }
}

std::vector<TrendPoint> TrendSession::OpeningPoints(std::int64_t nowMs) const {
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

TrendWindow* TrendSession::Open(QWidget* owner) {
    if (window_ == nullptr) {
        window_ = new TrendWindow(owner);
        window_->SetPoints(OpeningPoints(QDateTime::currentMSecsSinceEpoch()));
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    return window_.data();
}

TrendWindowOpener TrendWindowOpenerFor(TrendSession& session) {
    return [&session](CWnd& owner) { session.Open(platform::qt::WidgetOf(owner)); };
}

}  // namespace trend
