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

bool SameTransmitter(const TrendPoint& p, std::uint8_t com, std::uint8_t address) {
    return p.comNumber == com && p.slaveAddress == address;
}

}  // namespace

TrendWindow::TrendWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    // Before the first widget: the bridge asks for a widget's interface as soon as it exists.
    InstallTrendAccessibility();
    setObjectName("trendWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 720);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(2);
    BuildPlot(kDensity, "密度 Kg/m3");
    BuildPlot(kP20, "P20 Bara");
    BuildPlot(kPressure, "压力 Bara");
    BuildPlot(kTemperature, "温度 C");
    layout->addWidget(plots_[kDensity].view, 3);
    layout->addWidget(plots_[kP20].view, 1);
    layout->addWidget(plots_[kPressure].view, 1);
    layout->addWidget(plots_[kTemperature].view, 1);
    driftLabel_ = new QLabel(this);
    driftLabel_->setObjectName("trendDriftLabel");
    layout->addWidget(driftLabel_);
    auto* hint = new QLabel(
        "滚轮或 +/- 键缩放时间轴，左右方向键移动，拖动选择时间段，双击或 Home "
        "键恢复全部并跟随新数据。",
        this);
    hint->setObjectName("trendHintLabel");
    layout->addWidget(hint);
    ResetView();
}

TrendWindow::~TrendWindow() = default;

void TrendWindow::BuildPlot(Quantity quantity, const char* title) {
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
    AddPoint(ToTrendPoint(row));
}

void TrendWindow::SetPoints(std::vector<TrendPoint> points) {
    all_ = std::move(points);
    SelectTransmitter();
    following_ = true;
    ApplySpan();
}

void TrendWindow::AddPoint(const TrendPoint& point) {
    const bool inOrder = all_.empty() || all_.back().unixMilliseconds <= point.unixMilliseconds;
    all_.push_back(point);
    if (!inOrder) {
        // A clock set back: keep time order.
        std::stable_sort(all_.begin(), all_.end(), [](const TrendPoint& a, const TrendPoint& b) {
            return a.unixMilliseconds < b.unixMilliseconds;
        });
    }
    if (!inOrder || shown_.empty() || !SameTransmitter(point, comNumber_, slaveAddress_)) {
        // Another transmitter (or the first point): the window turns to the newest one.
        SelectTransmitter();
    } else {
        shown_.push_back(point);
    }
    ApplySpan();
}

void TrendWindow::SelectTransmitter() {
    shown_.clear();
    if (all_.empty()) {
        comNumber_ = slaveAddress_ = 0;
        UpdateTitle();
        return;
    }
    comNumber_ = all_.back().comNumber;
    slaveAddress_ = all_.back().slaveAddress;
    for (const TrendPoint& p : all_) {
        if (SameTransmitter(p, comNumber_, slaveAddress_)) {
            shown_.push_back(p);
        }
    }
    UpdateTitle();
}

void TrendWindow::UpdateTitle() {
    if (comNumber_ == 0) {
        setWindowTitle("趋势图");
        return;
    }
    setWindowTitle(QString("趋势图 - COM%1，地址 %2").arg(comNumber_).arg(slaveAddress_));
}

void TrendWindow::DrawPlot(Quantity quantity) {
    Plot& plot = plots_[quantity];
    const DisplayLines shape = BuildDisplayLines(shown_, quantity, from_, to_);
    QList<QPointF> lone;
    std::size_t used = 0;
    for (std::size_t i = 0; i < shape.LineCount(); ++i) {
        const std::span<const DisplayPoint> line = shape.Line(i);
        if (line.size() == 1) {
            lone.append(QPointF(line[0].unixMilliseconds, line[0].value));
            continue;
        }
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
        plot.lines[used++]->replace(points);
    }
    for (std::size_t i = used; i < plot.lines.size(); ++i) {
        if (plot.lines[i]->count() > 0) {
            plot.lines[i]->clear();
        }
    }
    plot.lonePoints->replace(lone);

    double low = shape.low;
    double high = shape.high;
    if (low > high) {
        low = 0;
        high = 1;
    }
    const double pad = high > low ? (high - low) * 0.08 : std::max(std::fabs(high) * 0.01, 0.05);
    plot.value->setRange(low - pad, high + pad);
}

void TrendWindow::ShowSpan(std::int64_t fromMs, std::int64_t toMs) {
    from_ = fromMs;
    to_ = std::max(toMs, fromMs + 1);
    following_ = false;
    ApplySpan();
}

void TrendWindow::ResetView() {
    following_ = true;
    ApplySpan();
}

void TrendWindow::ApplySpan() {
    if (following_) {
        if (shown_.empty()) {
            to_ = QDateTime::currentMSecsSinceEpoch();
            from_ = to_ - 60 * kMinute;
        } else {
            from_ = shown_.front().unixMilliseconds;
            to_ = shown_.back().unixMilliseconds;
            if (to_ - from_ < 2 * kMinute) {
                // Too little to spread over the axis: a few minutes around it.
                const std::int64_t middle = from_ + (to_ - from_) / 2;
                from_ = middle - 5 * kMinute;
                to_ = middle + 5 * kMinute;
            }
        }
    }
    for (std::size_t q = 0; q < kQuantityCount; ++q) {
        Plot& plot = plots_[q];
        plot.time->setRange(QDateTime::fromMSecsSinceEpoch(from_),
                            QDateTime::fromMSecsSinceEpoch(to_));
        plot.time->setFormat(to_ - from_ > kMinute * 60 * 24 * 2 ? "MM-dd HH:mm"
                             : to_ - from_ > 10 * kMinute        ? "HH:mm"
                                                                 : "HH:mm:ss");
        plot.view->SetShownSpan(from_, to_);
        DrawPlot(static_cast<Quantity>(q));
    }
    drift_ = ComputeDensityDrift(shown_, from_, to_);
    driftLabel_->setText(Utf8(FormatDensityDrift(drift_)));
}

}  // namespace trend
