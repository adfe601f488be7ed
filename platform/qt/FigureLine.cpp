#include "platform/qt/FigureLine.h"

#include <QGlyphRun>
#include <QPainter>
#include <algorithm>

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

std::optional<FigureLine::Glyphs> FigureLine::Lay(const QFont& font, const QString& text,
                                                  int width) {
    if (!IsFigureText(text)) {
        return std::nullopt;
    }
    // Compared as fonts, not by their keys: a widget's font is shared, so that is one pointer.
    if (!raw_.isValid() || font != font_) {
        raw_ = QRawFont::fromFont(font);
        font_ = font;
        laid_[0] = laid_[1] = Laid{};
        ink_.clear();
    }
    if (!raw_.isValid()) {
        return std::nullopt;
    }
    for (const Laid& laid : laid_) {
        if (laid.width == width && laid.text == text) {
            return laid.glyphs;
        }
    }
    laid_[1] = std::move(laid_[0]);
    laid_[0] = Laid{text, width, LayAfresh(text, width)};
    return laid_[0].glyphs;
}

std::optional<FigureLine::Glyphs> FigureLine::LayAfresh(const QString& text, int width) const {
    Glyphs line;
    line.indexes = raw_.glyphIndexesForString(text);
    if (line.indexes.size() != text.size() || line.indexes.contains(0)) {
        return std::nullopt;  // a figure the font lacks: the layout would fall back to another font
    }
    const QList<QPointF> advances = raw_.advancesForGlyphIndexes(line.indexes);
    line.positions.reserve(line.indexes.size());
    qreal x = 0;
    for (const QPointF& advance : advances) {
        line.positions.append(QPointF(x, 0));
        x += advance.x();
    }
    if (x > width) {
        return std::nullopt;  // it would be broken into lines
    }
    return line;
}

QRect FigureLine::Ink(const QRect& rect, quint32 glyph, const QPointF& position) {
    auto it = ink_.find(glyph);
    if (it == ink_.end()) {
        it = ink_.insert(glyph, raw_.boundingRect(glyph));
    }
    const QPointF origin(rect.left() + position.x(), rect.top() + raw_.ascent());
    return it->translated(origin).toAlignedRect().adjusted(-1, -1, 1, 1);
}

bool FigureLine::Draw(QPainter& painter, const QRect& rect, const QFont& font, const QString& text,
                      const QRect& within) {
    std::optional<Glyphs> line = Lay(font, text, rect.width());
    if (!line) {
        return false;
    }
    if (within.isValid()) {
        Glyphs shown;
        for (qsizetype i = 0; i < line->indexes.size(); ++i) {
            if (Ink(rect, line->indexes[i], line->positions[i]).intersects(within)) {
                shown.indexes.append(line->indexes[i]);
                shown.positions.append(line->positions[i]);
            }
        }
        if (shown.indexes.isEmpty()) {
            return true;
        }
        line = std::move(shown);
    }
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setGlyphIndexes(line->indexes);
    run.setPositions(line->positions);
    painter.drawGlyphRun(QPointF(rect.left(), rect.top() + raw_.ascent()), run);
    return true;
}

std::optional<QRect> FigureLine::ChangedArea(const QRect& rect, const QFont& font,
                                             const QString& before, const QString& after) {
    const std::optional<Glyphs> old = Lay(font, before, rect.width());
    const std::optional<Glyphs> now = old ? Lay(font, after, rect.width()) : std::nullopt;
    if (!now) {
        return std::nullopt;
    }
    qsizetype first = 0;
    while (first < old->indexes.size() && first < now->indexes.size() &&
           old->indexes[first] == now->indexes[first] &&
           old->positions[first] == now->positions[first]) {
        ++first;
    }
    QRect area;
    for (const Glyphs* line : {&*old, &*now}) {
        for (qsizetype i = first; i < line->indexes.size(); ++i) {
            area |= Ink(rect, line->indexes[i], line->positions[i]);
        }
    }
    return area;
}

}  // namespace platform::qt
