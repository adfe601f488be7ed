#pragma once
// The Qt program's trend: keeps this session's rows from start-up on, and opens the trend window
// with the measurement record's rows of the last 7 days before them plus this session's.

#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/TrendMenu.h"
#include "monitor/MeasurementRow.h"
#include "trend/SessionTrend.h"
#include "trend/TrendPoint.h"
#include "trend/qt/TrendWindow.h"

namespace trend {

class TrendSession : public MeasurementListener {
  public:
    // recordDirectory: where the measurement record lies (RevData under the current directory).
    explicit TrendSession(std::filesystem::path recordDirectory);

    // Every row of this session; an open window follows them.
    void OnMeasurement(const MeasurementRow& row) override;

    // Opens the window (or raises the open one); owner: the main window's widget, so the
    // window takes input while the main window runs modally.
    TrendWindow* Open(QWidget* owner);
    TrendWindow* Window() const { return window_.data(); }

    // The points the window opens with: the record's of the last 7 days before this session's
    // first row, then this session's.
    std::vector<ChartPoint> OpeningPoints(std::int64_t nowMs) const;

  private:
    SessionTrend session_;
    QPointer<TrendWindow> window_;
};

// What the main window's system menu's trend item does: opens the session's window (a part of
// the program's context, app/ProgramContext.h).
TrendWindowOpener TrendWindowOpenerFor(TrendSession& session);

}  // namespace trend
