#include "platform/MessageBox.h"

// First cut: no backend yet, so the box is acknowledged at once. The window-services layer
// replaces this with the backends' modal boxes.
int ShowMessageBox(CWnd*, const std::u16string&, const std::u16string&, UINT) { return IDOK; }
