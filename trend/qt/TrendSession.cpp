/*
 * Keeps every measurement as a chart point whether or not the window is open, and passes new
 * points on to an open one. A window opened later gets the earlier points from session_.
 */
#include "trend/qt/TrendSession.h"

#include <QDateTime>

#include "app/TrendMenu.h"
#include "platform/qt/QtPlatform.h"

namespace trend {

TrendSession::TrendSession(std::filesystem::path recordDirectory)
    : session_(std::move(recordDirectory)) {}

void TrendSession::OnMeasurement(const MeasurementRow& row) {
    const ChartPoint point = ToChartPoint(row);
    session_.Add(point);
    if (window_ != nullptr) {
        window_->AddPoint(point);
    }
}

std::vector<ChartPoint> TrendSession::OpeningPoints(std::int64_t nowMs) const {
    return session_.OpeningPoints(nowMs);
}

TrendWindow* TrendSession::Open(QWidget* owner) {
    // The window deletes itself on close, which nulls this QPointer, so opening again builds a
    // fresh one.
    if (window_ == nullptr) {
        window_ = new TrendWindow(owner);
        window_->LoadRecord(session_);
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
