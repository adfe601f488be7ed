#include "platform/qt/GroupFrame.h"

#include <QBackingStore>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

namespace platform::qt {

GroupFrame::GroupFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QBrush GroupFrame::WindowBrush() const {
    const QWidget* top = window();
    return top->palette().brush(top->backgroundRole());
}

bool GroupFrame::DrawnFits(QImage::Format format, qreal ratio) const {
    return !drawn_.isNull() && drawn_.format() == format && drawn_.devicePixelRatio() == ratio &&
           drawn_.size() == (QSizeF(size()) * ratio).toSize() && drawnTitle_ == title() &&
           drawnWindow_ == WindowBrush();
}

void GroupFrame::FillWindowBrush(QPainter& painter, const QRegion& region) const {
    // As the window paints itself beneath its controls: its brush aligned to its origin.
    painter.setBrushOrigin(-mapTo(window(), QPoint(0, 0)));
    for (const QRect& r : region) {
        painter.fillRect(r, WindowBrush());
    }
    painter.setBrushOrigin(QPoint(0, 0));
}

void GroupFrame::Render(QImage::Format format, qreal ratio) {
    renderPending_ = false;
    if (DrawnFits(format, ratio)) {
        return;
    }
    QImage image((QSizeF(size()) * ratio).toSize(), format);
    image.setDevicePixelRatio(ratio);
    {
        QPainter painter(&image);
        FillWindowBrush(painter, QRegion(rect()));
    }
    // The box paints itself as it would on screen (rendering_ sends it to QGroupBox's paint).
    rendering_ = true;
    render(&image, QPoint(), QRegion(rect()), QWidget::RenderFlags());
    rendering_ = false;
    drawn_ = image;
    drawnTitle_ = title();
    drawnWindow_ = WindowBrush();
}

void GroupFrame::paintEvent(QPaintEvent* event) {
    if (rendering_) {
        QGroupBox::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QPaintDevice* device =
        painter.paintEngine() != nullptr ? painter.paintEngine()->paintDevice() : nullptr;
    // Only the window's own image is kept: a grab, say, is drawn the usual way.
    QBackingStore* store = window()->backingStore();
    const bool image = device != nullptr && device->devType() == QInternal::Image &&
                       store != nullptr && device == store->paintDevice();
    const QImage::Format format =
        image ? static_cast<const QImage*>(device)->format() : QImage::Format_Invalid;
    const qreal ratio = devicePixelRatio();
    if (image && DrawnFits(format, ratio)) {
        for (const QRect& r : event->region()) {
            painter.drawImage(QRectF(r), drawn_,
                              QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio));
        }
        return;
    }
    // Drawn as the window and QGroupBox would draw it; the image follows once this paint is
    // over, since the widget takes only one painter at a time.
    FillWindowBrush(painter, event->region());
    painter.end();
    QGroupBox::paintEvent(event);
    if (image && !renderPending_) {
        renderPending_ = true;
        QTimer::singleShot(0, this, [this, format, ratio] { Render(format, ratio); });
    }
}

void GroupFrame::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::EnabledChange:
        case QEvent::LayoutDirectionChange:
            drawn_ = QImage();
            break;
        default:
            break;
    }
    QGroupBox::changeEvent(event);
}

void GroupFrame::resizeEvent(QResizeEvent* event) {
    drawn_ = QImage();
    QGroupBox::resizeEvent(event);
}

}  // namespace platform::qt
