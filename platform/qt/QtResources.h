#pragma once
// Fonts and pictures of the templates, as Qt objects.

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QString>

#include "platform/DialogTemplate.h"
#include "platform/Resources.h"

namespace platform::qt {

// The installed family standing in for a template font ("MS Shell Dlg" and the like map to a
// CJK sans font, so that the Chinese texts render).
QString FontFamilyFor(const std::u16string& templateFont);

// The dialog's font: its family and its point size at 96 dots per inch, as pixels, so the
// layout does not depend on the screen.
QFont DialogFont(const DialogTemplate& dialog);

// Base units measured on the font as the dialog manager measures them.
BaseUnits MeasureBaseUnits(const QFont& font);

QImage ToQImage(const Image& image);
QIcon IconOf(UINT iconId);

inline QString ToQString(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::u16string FromQString(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

}  // namespace platform::qt
