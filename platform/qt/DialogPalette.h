#pragma once
// The colours of a dialog built from a template: those of a Windows dialog in its light scheme,
// whatever the desktop theme, since the dialogs' own colours (the blue value texts) were chosen
// for that ground.

#include <QPalette>

namespace platform::qt {

QPalette LightDialogPalette();

}  // namespace platform::qt
