/*
 * Turns wheel, keys and mouse over one chart into requests for a time span. A gesture does not
 * move the axis itself: it works out a span from from_ and to_ and hands it to onRangeRequested,
 * or calls onResetRequested. The owner reports the span in force through SetShownSpan, and TimeAt
 * relies on that to map pixels to times. A drag runs from press through move to release, and a
 * negative dragStart_ means none is under way.
 */
#include "trend/qt/TrendChartView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "trend/TrendViewState.h"

namespace trend {
namespace {

constexpr int kMinimumDragPixels = 5;  // a shorter drag is a click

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
    // A plot without width gives the middle of the span instead of a division by zero. Otherwise,
    // with a plot 200 pixels wide, 50 pixels from its left edge is a quarter of the span.
    const double fraction = plot.width() > 0 ? (x - plot.left()) / plot.width() : 0.5;
    return static_cast<double>(from_) +
           std::clamp(fraction, 0.0, 1.0) * static_cast<double>(to_ - from_);
}

void TrendChartView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // Sideways scrolling has no vertical delta; ignoring the event lets the parent widget have it.
    if (delta == 0 || !onRangeRequested) {
        event->ignore();
        return;
    }
    // A usual wheel notch is 120 units. Finer devices send less: 60 units give half a notch, a
    // factor of about 0.89.
    Zoom(std::pow(kWheelZoomIn, delta / 120.0), TimeAt(event->position().x()));
    event->accept();
}

// Calls onRangeRequested untested, so callers must check that it is set.
void TrendChartView::Zoom(double factor, double pivot) {
    const TimeSpan span = ZoomedSpan(from_, to_, factor, pivot);
    onRangeRequested(span.from, span.to);
}

void TrendChartView::keyPressEvent(QKeyEvent* event) {
    // Keys have no pointer position, so they zoom about the middle.
    const double middle = static_cast<double>(from_) + static_cast<double>(to_ - from_) / 2;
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
                // A factor of 1.25, which undoes one step in unless the narrowest span was
                // reached.
                Zoom(1 / kWheelZoomIn, middle);
            }
            break;
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (onRangeRequested) {
                const TimeSpan span = PannedSpan(from_, to_, event->key() == Qt::Key_Left ? -1 : 1);
                onRangeRequested(span.from, span.to);
            }
            break;
        case Qt::Key_Home:
            if (onResetRequested) {
                onResetRequested();
            }
            break;
        default:
            // Returns early so that the base class's choice to accept or ignore the key stands.
            QChartView::keyPressEvent(event);
            return;
    }
    event->accept();
}

void TrendChartView::mousePressEvent(QMouseEvent* event) {
    // Only a left press inside the plot starts a drag; dragStart_ stays as it was for others.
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
    // Keeps the band within the plot when the pointer leaves it.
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
    // Cleared before the request goes out, so the drag is over by the time the handler runs.
    dragStart_ = -1;
    const int end = static_cast<int>(event->position().x());
    if (std::abs(end - start) >= kMinimumDragPixels && onRangeRequested) {
        // The ends may come in either order, and TimeAt holds an end outside the plot to its edge.
        const TimeSpan span = DraggedSpan(TimeAt(start), TimeAt(end));
        onRangeRequested(span.from, span.to);
    }
    event->accept();
}

void TrendChartView::mouseDoubleClickEvent(QMouseEvent* event) {
    band_.hide();
    // The release that follows a double click then finds no drag and requests no span.
    dragStart_ = -1;
    if (onResetRequested) {
        onResetRequested();
    }
    event->accept();
}

}  // namespace trend
