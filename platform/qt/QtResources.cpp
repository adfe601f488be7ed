/*
 * Turns a template's font and the program's own pictures into Qt objects. DialogFont takes its
 * family from FontFamilyFor, and MeasureBaseUnits measures such a font for the units a layout
 * scales by. IconOf renders an icon at several sizes through ToQImage and keeps it in a map
 * without a lock; its pixmaps need the application object to exist first.
 */
#include "platform/qt/QtResources.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPixmap>
#include <map>

namespace platform::qt {

QString FontFamilyFor(const std::u16string& templateFont) {
    QString requested = ToQString(templateFont);
    const QStringList families = QFontDatabase::families();
    // The prefix also catches "MS Shell Dlg 2", and such a name is replaced even where a family so
    // called is installed.
    if (!requested.startsWith(QStringLiteral("MS Shell Dlg")) && families.contains(requested)) {
        return requested;
    }
    // In order of preference: the first installed one wins.
    for (const char* candidate :
         {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Noto Sans CJK", "Noto Sans SC"}) {
        if (families.contains(QString::fromLatin1(candidate))) {
            return QString::fromLatin1(candidate);
        }
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QFont DialogFont(const DialogTemplate& dialog) {
    QFont font(FontFamilyFor(std::u16string(dialog.fontName)));
    // A size of zero or less counts as 8 points; 9 points give 9 * 96 / 72 = 12 pixels.
    font.setPixelSize(MulDivRounded(dialog.pointSize > 0 ? dialog.pointSize : 8, 96, 72));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

BaseUnits MeasureBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return BaseUnitsFromMetrics(width, metrics.height());
}

QImage ToQImage(const Image& image) {
    if (image.width <= 0 || image.height <= 0) {
        return {};
    }
    QImage out(image.width, image.height, QImage::Format_ARGB32);
    for (int y = 0; y < image.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < image.width; ++x) {
            // Widened before multiplying, so a large picture's index does not overflow int.
            line[x] = image.pixels[static_cast<std::size_t>(y) * image.width + x];
        }
    }
    return out;
}

QIcon IconOf(UINT iconId) {
    // Drawn once per program: the big and the small icon, and every dialog, share it. Never
    // freed, so that no pixmap outlives the application at exit.
    static auto* drawn = new std::map<UINT, QIcon>;
    if (auto it = drawn->find(iconId); it != drawn->end()) {
        return it->second;
    }
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        icon.addPixmap(QPixmap::fromImage(ToQImage(RenderIconResource(iconId, size))));
    }
    drawn->emplace(iconId, icon);
    return icon;
}

}  // namespace platform::qt
