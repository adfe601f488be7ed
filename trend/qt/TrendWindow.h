#pragma once
// The trend window: density, P20, pressure and temperature against time, each on a plot of its
// own (the density's the largest), with the density's drift over the shown span below. It shows
// one transmitter, the one of the newest row, and follows new rows live until the operator
// zooms; a double click shows the whole record and follows again.

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "monitor/MeasurementRow.h"
#include "trend/DensityDrift.h"
#include "trend/RecordLoad.h"
#include "trend/SessionTrend.h"
#include "trend/TrendDisplay.h"
#include "trend/TrendPoint.h"
#include "trend/TrendViewState.h"

class QChart;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace trend {

class TrendChartView;

class TrendWindow : public QWidget, public MeasurementListener {
  public:
    explicit TrendWindow(QWidget* parent = nullptr);
    ~TrendWindow() override;

    // Replaces every point (in time order) and shows them all.
    void SetPoints(std::vector<ChartPoint> points);
    // Shows the session's points at once and reads the record off the window thread, saying so
    // where the drift goes; the record's rows join the shown ones when they are read.
    void LoadRecord(const SessionTrend& session);
    bool Reading() const { return load_ != nullptr; }
    void AddPoint(const ChartPoint& point);
    void OnMeasurement(const MeasurementRow& row) override;

    // Shows [from, to] and stops following; ResetView shows everything and follows again.
    void ShowSpan(std::int64_t fromMs, std::int64_t toMs);
    void ResetView();

    // For tests and the benchmark.
    std::int64_t ShownFrom() const { return view_.From(); }
    std::int64_t ShownTo() const { return view_.To(); }
    bool Following() const { return view_.Following(); }
    const DensityDrift& Drift() const { return drift_; }
    QChart* Chart(Quantity quantity) const { return plots_[quantity].chart; }
    TrendChartView* View(Quantity quantity) const { return plots_[quantity].view; }
    QLabel* DriftLabel() const { return driftLabel_; }

  private:
    struct Plot {
        QChart* chart = nullptr;
        TrendChartView* view = nullptr;
        QDateTimeAxis* time = nullptr;
        QValueAxis* value = nullptr;
        QScatterSeries* lonePoints = nullptr;  // values with a gap on both sides
        std::vector<QLineSeries*> lines;       // one per stretch without a gap; unused ones empty
    };

    void BuildPlot(Quantity quantity);
    void DrawPlot(Quantity quantity, const DisplayLines& shape);
    void ApplySpan();
    void RecordRead();

    TrendViewState view_;
    std::array<Plot, kQuantityCount> plots_;
    QLabel* driftLabel_ = nullptr;
    DensityDrift drift_;
    std::unique_ptr<RecordLoad> load_;  // while the record is read
};

}  // namespace trend
