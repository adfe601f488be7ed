#pragma once
// A group box that is drawn once, with the window's colour beneath it, into an image of its
// own and copied from there at every later paint. The style draws the frame from a pixmap it
// loads by name and measures and lays out the title each time, however little is to be drawn:
// a caret blinking in a field inside the box, or a value changing there, repainted the whole
// frame beneath. It paints every pixel of its rectangle itself, so nothing beneath is drawn
// for it either. The image is drawn afresh when the box's size, title, palette, font, style or
// the window's colour change. Anything but the window's own image (a grab) gets the usual
// drawing.

#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QString>

namespace platform::qt {

class GroupFrame : public QGroupBox {
  public:
    GroupFrame(const QString& title, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The colour (brush) the window fills itself with beneath its controls.
    QBrush WindowBrush() const;
    bool DrawnFits(QImage::Format format, qreal ratio) const;
    void FillWindowBrush(QPainter& painter, const QRegion& region) const;
    void Render(QImage::Format format, qreal ratio);

    QImage drawn_;
    QString drawnTitle_;
    QBrush drawnWindow_;
    bool rendering_ = false;
    bool renderPending_ = false;
};

}  // namespace platform::qt
