#pragma once
// A line of figures: the clock's text and the measured values, which change every second or
// every cycle. QPainter::drawText lays every text out afresh (breaking it into lines, shaping
// it), which costs more than the drawing; a line of digits and separators needs none of that:
// its glyphs stand side by side at their advances. Drawn so, it gives the same pixels.

#include <QRawFont>
#include <QRect>
#include <QString>

class QPainter;

namespace platform::qt {

class FigureLine {
  public:
    // Draws `text` at the top left of `rect` in the painter's pen with `font`, as
    // drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text) would. False, with
    // nothing drawn, for a text that is not a line of figures that fits on one line.
    bool Draw(QPainter& painter, const QRect& rect, const QFont& font, const QString& text);

    // Digits, blanks and the separators of times, dates and numbers only.
    static bool IsFigureText(const QString& text);

  private:
    QRawFont raw_;
    QString fontKey_;
};

}  // namespace platform::qt
