/*
 * Builds a fixed palette from constants, asking neither the desktop nor the application for
 * colours.
 */
#include "platform/qt/DialogPalette.h"

#include <QColor>

namespace platform::qt {

QPalette LightDialogPalette() {
    // Windows' system colours: 3D face, window, window text, grey text, highlight and the
    // shades of the 3D edges.
    const QColor face(0xF0, 0xF0, 0xF0);
    const QColor white(0xFF, 0xFF, 0xFF);
    const QColor black(0x00, 0x00, 0x00);
    const QColor grayText(0x6D, 0x6D, 0x6D);
    // The arguments are, in order, window text, button, light, dark, mid, text, bright text, base
    // and window.
    QPalette palette(black, face, white, QColor(0xA0, 0xA0, 0xA0), QColor(0xA0, 0xA0, 0xA0), black,
                     white, white, face);
    palette.setColor(QPalette::Midlight, QColor(0xE3, 0xE3, 0xE3));
    palette.setColor(QPalette::Shadow, QColor(0x69, 0x69, 0x69));
    palette.setColor(QPalette::ButtonText, black);
    palette.setColor(QPalette::AlternateBase, face);
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x78, 0xD7));
    palette.setColor(QPalette::HighlightedText, white);
    palette.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    palette.setColor(QPalette::ToolTipText, black);
    palette.setColor(QPalette::PlaceholderText, grayText);
    palette.setColor(QPalette::Link, QColor(0x00, 0x66, 0xCC));
    palette.setColor(QPalette::LinkVisited, QColor(0x80, 0x00, 0x80));
    // Must follow the calls above: setColor() without a group writes to all groups, so a later one
    // for ButtonText would turn its disabled grey black again.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText}) {
        palette.setColor(QPalette::Disabled, role, grayText);
    }
    // A disabled field takes the window's grey, and a selection in it does not stand out.
    palette.setColor(QPalette::Disabled, QPalette::Base, face);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, face);
    return palette;
}

}  // namespace platform::qt
