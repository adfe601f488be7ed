// Writes the program's icon as PNG files of the hicolor theme, drawn by the same code as the
// window's icon: vellicor-icon-png DIR SIZE... writes DIR/NxN/apps/NAME.png for each size.

#include <QDir>
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "platform/Resources.h"
#include "resources/ResourceIds.h"

// Sizes are handled one by one, so a size that fails ends the run with 1 while the files of the
// sizes before it stay written.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: vellicor-icon-png DIR NAME SIZE...\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const platform::Image icon = platform::RenderIconResource(resources::IDR_MAINFRAME, size);
        // The copy below indexes the pixels by size, so an image of other dimensions must stop
        // here.
        if (icon.width != size || icon.height != size) {
            std::fprintf(stderr, "vellicor-icon-png: no icon of size %s\n", argv[i]);
            return 1;
        }
        QImage image(size, size, QImage::Format_ARGB32);
        for (int y = 0; y < size; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < size; ++x) {
                // Format_ARGB32 holds 0xAARRGGBB like the icon's pixels, so each value goes over
                // unchanged, alpha included.
                line[x] = icon.pixels[static_cast<std::size_t>(y) * size + x];
            }
        }
        // %2 stands twice and one arg fills both: size 48 gives DIR/48x48/apps.
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(dir).arg(size);
        // mkpath makes missing parents and also succeeds when the folder exists.
        if (!QDir().mkpath(folder) || !image.save(folder + "/" + name + ".png", "PNG")) {
            std::fprintf(stderr, "vellicor-icon-png: cannot write into %s\n",
                         folder.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
