#pragma once
// Titles and system-menu items in a face that can draw them. Windows draws a window's title and
// its menus in the system's caption and menu fonts, which reach Chinese through font linking;
// where they cannot draw a text (a Wine prefix whose fonts have no Chinese), our windows draw
// the title themselves and our menu items are drawn by us, in an installed face that has the
// characters. Elsewhere the system draws them as ever.

#include <cstdint>
#include <string>

#include "platform/win32/Win32Windows.h"

namespace platform::win32 {

// Whether text drawn in the face (with the system's font linking) shows real characters, not
// the face's box for a missing one.
bool FaceDraws(const std::u16string& face, const std::u16string& text);

// Our dialog draws its title in an own face whenever the caption font cannot draw it.
void DrawTitleWhereNeeded(NativeWindow dialog);
// Appends a system menu item, drawn by us when the menu font cannot draw its text.
void AppendMenuItemWhereNeeded(NativeWindow window, std::uintptr_t id, const std::u16string& text);
// WM_MEASUREITEM and WM_DRAWITEM of such an item (the structures as the messages give them);
// false when it is not ours.
bool MeasureOwnMenuItem(NativeWindow window, void* measureItem);
bool DrawOwnMenuItem(void* drawItem);

// For tests: the face the window's title is drawn in, and the face of its system menu item.
std::u16string TitleFace(NativeWindow window);
std::u16string MenuItemFace(NativeWindow window, std::uintptr_t id);

}  // namespace platform::win32
