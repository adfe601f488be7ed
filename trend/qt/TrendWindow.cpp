/*
 * Draws four quantities of one point set over a shared time span, each on its own Qt chart. A
 * change of points or span goes into view_ first; ApplySpan then redraws the title, the plots and
 * the drift label from that state. Gestures in one plot come back through its callbacks to
 * ShowSpan or ResetView, so all four plots move together. The record is read on another thread,
 * and a queued call to RecordRead brings its rows in on the window's own thread.
 */
#include "trend/qt/TrendWindow.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineSeries>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "trend/TrendDisplay.h"
#include "trend/qt/TrendAccessibility.h"
#include "trend/qt/TrendChartView.h"

namespace trend {
namespace {

constexpr std::int64_t kMinute = 60'000;
const QColor kLineColor(3, 82, 157);  // the colour of the main window's values

QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::int64_t NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

}  // namespace

TrendWindow::TrendWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    // Before the first widget: the bridge asks for a widget's interface as soon as it exists.
    InstallTrendAccessibility();
    setObjectName("trendWindow");
    // Closing deletes the window, so whoever keeps a pointer to it needs one that notices, such as
    // a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 720);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(2);
    BuildPlot(kDensity);
    BuildPlot(kP20);
    BuildPlot(kPressure);
    BuildPlot(kTemperature);
    // The stretch factors add up to 6, so the density plot gets about half of the height the plots
    // share, and the others a sixth each.
    layout->addWidget(plots_[kDensity].view, 3);
    layout->addWidget(plots_[kP20].view, 1);
    layout->addWidget(plots_[kPressure].view, 1);
    layout->addWidget(plots_[kTemperature].view, 1);
    driftLabel_ = new QLabel(this);
    driftLabel_->setObjectName("trendDriftLabel");
    layout->addWidget(driftLabel_);
    auto* hint = new QLabel(QString::fromUtf8(kTrendHint), this);
    hint->setObjectName("trendHintLabel");
    layout->addWidget(hint);
    // This comes last because ApplySpan writes to all four views and to driftLabel_, which must
    // exist by then.
    ResetView();
}

// The reading thread is stopped and waited for before the widget goes.
TrendWindow::~TrendWindow() = default;

// Makes the axes, the series for single points and the view of one plot. Line series are not made
// here: DrawPlot adds them when a shape first needs them.
void TrendWindow::BuildPlot(Quantity quantity) {
    const char* title = kPlotTitles[quantity];
    Plot& plot = plots_[quantity];
    plot.chart = new QChart();
    plot.chart->legend()->hide();
    plot.chart->setMargins(QMargins(2, 2, 2, 2));
    plot.chart->setBackgroundRoundness(0);
    plot.time = new QDateTimeAxis(plot.chart);
    plot.time->setFormat("MM-dd HH:mm");
    plot.time->setTickCount(quantity == kDensity ? 7 : 5);
    plot.value = new QValueAxis(plot.chart);
    plot.value->setTitleText(QString::fromUtf8(title));
    if (quantity != kDensity) {
        // The small plots have room for three values and a short title.
        plot.value->setTickCount(3);
        QFont font = plot.value->titleFont();
        font.setPointSizeF(font.pointSizeF() * 0.8);
        plot.value->setTitleFont(font);
    }
    plot.value->setLabelFormat(quantity == kTemperature ? "%.1f" : "%.2f");
    plot.chart->addAxis(plot.time, Qt::AlignBottom);
    plot.chart->addAxis(plot.value, Qt::AlignLeft);
    plot.lonePoints = new QScatterSeries(plot.chart);
    plot.lonePoints->setMarkerSize(5);
    plot.lonePoints->setColor(kLineColor);
    plot.lonePoints->setBorderColor(kLineColor);
    // The axes and the series must both belong to the chart before attachAxis can tie them
    // together.
    plot.chart->addSeries(plot.lonePoints);
    plot.lonePoints->attachAxis(plot.time);
    plot.lonePoints->attachAxis(plot.value);
    plot.view = new TrendChartView(plot.chart, this);
    plot.view->setObjectName(QString("trendPlot%1").arg(static_cast<int>(quantity)));
    plot.view->setAccessibleName(QString::fromUtf8(title));
    plot.view->onRangeRequested = [this](std::int64_t from, std::int64_t to) {
        ShowSpan(from, to);
    };
    plot.view->onResetRequested = [this] { ResetView(); };
}

void TrendWindow::OnMeasurement(const MeasurementRow& row) {
    AddPoint(ToChartPoint(row));
}

void TrendWindow::SetPoints(std::vector<ChartPoint> points) {
    view_.SetPoints(std::move(points), NowMs());
    ApplySpan();
}

void TrendWindow::LoadRecord(const SessionTrend& session) {
    const std::int64_t now = NowMs();
    // Drops a reading still under way before the points its rows would have joined are replaced.
    load_.reset();
    view_.SetPoints(session.SessionPoints(now), now);
    // The reading thread only posts to the window; the window waits for it when it goes.
    load_ = session.StartReading(now, [this] {
        // The queued call runs RecordRead from the window's event loop, not on the reading thread.
        // It therefore cannot run before LoadRecord has returned, so load_ is set even when the
        // reading ends at once. Qt drops the call if the window is gone by then.
        QMetaObject::invokeMethod(
            this, [this] { RecordRead(); }, Qt::QueuedConnection);
    });
    // Runs after load_ is set, so that Reading() is true and the label shows the reading text
    // instead of a drift.
    ApplySpan();
}

void TrendWindow::RecordRead() {
    // load_ has to be empty before ApplySpan runs, or the label would keep the reading text; it is
    // handed over here together with view_ for that step.
    if (TakeFinishedRecord(load_, view_, NowMs())) {
        ApplySpan();
    }
}

void TrendWindow::AddPoint(const ChartPoint& point) {
    view_.AddPoint(point, NowMs());
    ApplySpan();
}

void TrendWindow::DrawPlot(Quantity quantity, const DisplayLines& shape) {
    Plot& plot = plots_[quantity];
    const std::int64_t from = view_.From();
    const std::int64_t to = view_.To();
    // Qt Charts lays a series out anew on every change of its points or of an axis: the old
    // lines go first, so that the axes change over empty series and each line is laid out once.
    for (QLineSeries* series : plot.lines) {
        if (series->count() > 0) {
            series->clear();
        }
    }
    if (plot.lonePoints->count() > 0) {
        plot.lonePoints->clear();
    }
    plot.time->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
    // The labels get finer as the span shrinks: 3 days show the date and time, 2 days exactly or 1
    // hour show hours and minutes, and 10 minutes or less show seconds.
    plot.time->setFormat(to - from > kMinute * 60 * 24 * 2 ? "MM-dd HH:mm"
                         : to - from > 10 * kMinute        ? "HH:mm"
                                                           : "HH:mm:ss");
    const ValueRange range = PlotValueRange(shape);
    plot.value->setRange(range.low, range.high);

    QList<QPointF> lone;
    std::size_t used = 0;
    for (std::size_t i = 0; i < shape.LineCount(); ++i) {
        const std::span<const DisplayPoint> line = shape.Line(i);
        // A line series draws nothing for a single point, so such stretches are gathered for the
        // scatter series and take no line series.
        if (line.size() == 1) {
            lone.append(QPointF(line[0].unixMilliseconds, line[0].value));
            continue;
        }
        // Line series are reused from one draw to the next, and the pool only grows. With
        // stretches of 40, 1 and 25 points, two series are used; if the next draw needs one, the
        // second stays empty from the clearing above. The chart owns each series once it is added.
        if (used == plot.lines.size()) {
            auto* series = new QLineSeries();
            QPen pen(kLineColor);
            pen.setWidthF(quantity == kDensity ? 1.5 : 1.0);
            series->setPen(pen);
            plot.chart->addSeries(series);
            series->attachAxis(plot.time);
            series->attachAxis(plot.value);
            plot.lines.push_back(series);
        }
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(line.size()));
        for (const DisplayPoint& p : line) {
            points.append(QPointF(p.unixMilliseconds, p.value));
        }
        // Handing over all points in one replace makes the chart lay the line out once, not once
        // for each point.
        plot.lines[used++]->replace(points);
    }
    if (!lone.isEmpty()) {
        plot.lonePoints->replace(lone);
    }
}

void TrendWindow::ShowSpan(std::int64_t fromMs, std::int64_t toMs) {
    // ApplySpan reads the span back from view_, so what is drawn is what the state holds, not the
    // raw arguments.
    view_.ShowSpan(fromMs, toMs);
    ApplySpan();
}

void TrendWindow::ResetView() {
    view_.Follow(NowMs());
    ApplySpan();
}

void TrendWindow::ApplySpan() {
    setWindowTitle(QString::fromStdString(view_.Title()));
    const std::int64_t from = view_.From();
    const std::int64_t to = view_.To();
    const std::array<DisplayLines, kQuantityCount> shapes =
        BuildAllDisplayLines(view_.Shown(), from, to, &view_.Summary());
    // The index q is a Quantity and selects the same quantity in both shapes and plots_.
    for (std::size_t q = 0; q < kQuantityCount; ++q) {
        plots_[q].view->SetShownSpan(from, to);
        DrawPlot(static_cast<Quantity>(q), shapes[q]);
    }
    if (Reading()) {
        // A drift of the session's rows alone would mislead.
        drift_ = DensityDrift{};
        driftLabel_->setText(QString::fromUtf8(kTrendReadingText));
        return;
    }
    // The drift covers the shown span only, so it is worked out again after each zoom, move or new
    // row.
    drift_ = ComputeDensityDrift(view_.Shown(), view_.Summary(), from, to);
    driftLabel_->setText(Utf8(FormatDensityDrift(drift_)));
}

}  // namespace trend
