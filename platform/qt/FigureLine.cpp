#include "platform/qt/FigureLine.h"

#include <QGlyphRun>
#include <QPainter>

namespace platform::qt {

bool FigureLine::IsFigureText(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || u == u' ' || u == u'/' || u == u':' || u == u'.' ||
              u == u'-' || u == u'+')) {
            return false;
        }
    }
    return true;
}

bool FigureLine::Draw(QPainter& painter, const QRect& rect, const QFont& font,
                      const QString& text) {
    if (!IsFigureText(text)) {
        return false;
    }
    if (const QString key = font.key(); raw_.isValid() == false || key != fontKey_) {
        raw_ = QRawFont::fromFont(font);
        fontKey_ = key;
    }
    if (!raw_.isValid()) {
        return false;
    }
    const QList<quint32> glyphs = raw_.glyphIndexesForString(text);
    if (glyphs.size() != text.size() || glyphs.contains(0)) {
        return false;  // a figure the font lacks: the layout would fall back to another font
    }
    const QList<QPointF> advances = raw_.advancesForGlyphIndexes(glyphs);
    QList<QPointF> positions;
    positions.reserve(glyphs.size());
    qreal x = 0;
    for (const QPointF& advance : advances) {
        positions.append(QPointF(x, 0));
        x += advance.x();
    }
    if (x > rect.width()) {
        return false;  // it would be broken into lines
    }
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter.drawGlyphRun(QPointF(rect.left(), rect.top() + raw_.ascent()), run);
    return true;
}

}  // namespace platform::qt
