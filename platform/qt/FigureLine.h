#pragma once
// A line of figures: the clock's text and the measured values, which change every second or
// every cycle. QPainter::drawText lays every text out afresh (breaking it into lines, shaping
// it), which costs more than the drawing; a line of digits and separators needs none of that:
// its glyphs stand side by side at their advances. Drawn so, it gives the same pixels. A new
// text mostly differs from the old one in its last figures (the clock's seconds): only those
// need drawing again.

#include <QFont>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QString>
#include <optional>

class QPainter;

namespace platform::qt {

class FigureLine {
  public:
    // Draws `text` at the top left of `rect` in the painter's pen with `font`, as
    // drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text) would. False, with
    // nothing drawn, for a text that is not a line of figures that fits on one line. Glyphs
    // whose ink lies wholly outside `within` (when given) are left out.
    bool Draw(QPainter& painter, const QRect& rect, const QFont& font, const QString& text,
              const QRect& within = QRect());

    // Where the pixels of `before` and `after`, each drawn so in `rect`, can differ: the ink of
    // every glyph from the first that differs on; empty for the same text. None when either is
    // not drawn as a line of figures.
    std::optional<QRect> ChangedArea(const QRect& rect, const QFont& font, const QString& before,
                                     const QString& after);

    // Digits, blanks and the separators of times, dates and numbers only.
    static bool IsFigureText(const QString& text);

  private:
    struct Glyphs {
        QList<quint32> indexes;
        QList<QPointF> positions;  // from the baseline's start
    };
    // The glyphs of a line of figures that fits in `width`; none otherwise. The last two texts
    // are kept: a change compares the shown text with the next, which is drawn right after.
    std::optional<Glyphs> Lay(const QFont& font, const QString& text, int width);
    std::optional<Glyphs> LayAfresh(const QString& text, int width) const;
    // A glyph's ink on the device, with a pixel of margin for its antialiased edge.
    QRect Ink(const QRect& rect, quint32 glyph, const QPointF& position);

    struct Laid {
        QString text;
        int width = 0;
        std::optional<Glyphs> glyphs;
    };
    QRawFont raw_;
    QFont font_;
    Laid laid_[2];
    QHash<quint32, QRectF> ink_;  // each glyph's bounds, from its baseline's start
};

}  // namespace platform::qt
