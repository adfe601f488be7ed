#pragma once
// A dialog template as the Win32 dialog manager reads it: the DLGTEMPLATE header, the caption
// and font, then one DLGITEMTEMPLATE per control with its predefined class (Button, Edit,
// Static, ComboBox), each DWORD aligned. Built from the resources' data at run time, so the
// Windows program shows the very templates the other backends do.

#include <cstdint>
#include <vector>

#include "platform/WindowNode.h"

namespace platform::win32 {

// The dialog's current records decide the start state of each control (text, enabled,
// visible); the caller creates the window hidden and shows it itself. fontFace: the face the
// window uses for the template's font.
std::vector<std::uint8_t> DialogTemplateBytes(const WindowNode& dialog,
                                              std::u16string_view fontFace);

// Every text the dialog shows (caption and controls), to choose a font that has them all.
std::u16string DialogTexts(const WindowNode& dialog);

// The style bits of one control as its window class wants them.
DWORD NativeControlStyle(const WindowNode& control);

}  // namespace platform::win32
