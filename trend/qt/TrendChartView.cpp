#include "trend/qt/TrendChartView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace trend {
namespace {

constexpr double kWheelZoomIn = 0.8;             // per notch
constexpr int kMinimumDragPixels = 5;            // a shorter drag is a click
constexpr std::int64_t kNarrowestSpan = 10'000;  // 10 s
constexpr double kKeyPanShare = 0.2;             // of the span, per arrow key

}  // namespace

TrendChartView::TrendChartView(QChart* chart, QWidget* parent)
    : QChartView(chart, parent), band_(QRubberBand::Rectangle, this) {
    setRenderHint(QPainter::Antialiasing, false);
    setRubberBand(QChartView::NoRubberBand);
    setMouseTracking(false);
    // Reached with Tab, so that the keys zoom it.
    setFocusPolicy(Qt::StrongFocus);
}

void TrendChartView::SetShownSpan(std::int64_t from, std::int64_t to) {
    from_ = from;
    to_ = std::max(to, from + 1);
}

double TrendChartView::TimeAt(double x) const {
    const QRectF plot = chart()->plotArea();
    const double fraction = plot.width() > 0 ? (x - plot.left()) / plot.width() : 0.5;
    return static_cast<double>(from_) +
           std::clamp(fraction, 0.0, 1.0) * static_cast<double>(to_ - from_);
}

void TrendChartView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0 || !onRangeRequested) {
        event->ignore();
        return;
    }
    Zoom(std::pow(kWheelZoomIn, delta / 120.0), TimeAt(event->position().x()));
    event->accept();
}

void TrendChartView::Zoom(double factor, double pivot) {
    const double span =
        std::max(static_cast<double>(to_ - from_) * factor, static_cast<double>(kNarrowestSpan));
    const double share = (pivot - static_cast<double>(from_)) / static_cast<double>(to_ - from_);
    const double from = pivot - span * share;
    onRangeRequested(static_cast<std::int64_t>(std::llround(from)),
                     static_cast<std::int64_t>(std::llround(from + span)));
}

void TrendChartView::keyPressEvent(QKeyEvent* event) {
    const double middle = static_cast<double>(from_) + static_cast<double>(to_ - from_) / 2;
    const std::int64_t step =
        std::max<std::int64_t>(1, std::llround(static_cast<double>(to_ - from_) * kKeyPanShare));
    switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
        case Qt::Key_Up:
            if (onRangeRequested) {
                Zoom(kWheelZoomIn, middle);
            }
            break;
        case Qt::Key_Minus:
        case Qt::Key_Down:
            if (onRangeRequested) {
                Zoom(1 / kWheelZoomIn, middle);
            }
            break;
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (onRangeRequested) {
                const std::int64_t shift = event->key() == Qt::Key_Left ? -step : step;
                onRangeRequested(from_ + shift, to_ + shift);
            }
            break;
        case Qt::Key_Home:
            if (onResetRequested) {
                onResetRequested();
            }
            break;
        default:
            QChartView::keyPressEvent(event);
            return;
    }
    event->accept();
}

void TrendChartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !chart()->plotArea().contains(event->position())) {
        QChartView::mousePressEvent(event);
        return;
    }
    dragStart_ = static_cast<int>(event->position().x());
    const QRectF plot = chart()->plotArea();
    band_.setGeometry(
        QRect(dragStart_, static_cast<int>(plot.top()), 0, static_cast<int>(plot.height())));
    band_.show();
    event->accept();
}

void TrendChartView::mouseMoveEvent(QMouseEvent* event) {
    if (dragStart_ < 0) {
        QChartView::mouseMoveEvent(event);
        return;
    }
    const QRectF plot = chart()->plotArea();
    const int x = std::clamp(static_cast<int>(event->position().x()), static_cast<int>(plot.left()),
                             static_cast<int>(plot.right()));
    band_.setGeometry(QRect(std::min(x, dragStart_), static_cast<int>(plot.top()),
                            std::abs(x - dragStart_), static_cast<int>(plot.height())));
    event->accept();
}

void TrendChartView::mouseReleaseEvent(QMouseEvent* event) {
    if (dragStart_ < 0 || event->button() != Qt::LeftButton) {
        QChartView::mouseReleaseEvent(event);
        return;
    }
    band_.hide();
    const int start = dragStart_;
    dragStart_ = -1;
    const int end = static_cast<int>(event->position().x());
    if (std::abs(end - start) >= kMinimumDragPixels && onRangeRequested) {
        const double a = TimeAt(std::min(start, end));
        double b = TimeAt(std::max(start, end));
        b = std::max(b, a + static_cast<double>(kNarrowestSpan));
        onRangeRequested(static_cast<std::int64_t>(std::llround(a)),
                         static_cast<std::int64_t>(std::llround(b)));
    }
    event->accept();
}

void TrendChartView::mouseDoubleClickEvent(QMouseEvent* event) {
    band_.hide();
    dragStart_ = -1;
    if (onResetRequested) {
        onResetRequested();
    }
    event->accept();
}

}  // namespace trend
