#pragma once
// The program's resources: dialog templates, the string table, icons and bitmaps. The lookups
// are defined by the resource library (resources/), which every program and test links.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DialogTemplate.h"
#include "platform/WinTypes.h"

namespace platform {

// A picture as 32-bit pixels 0xAARRGGBB, row by row from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Null when no template has this id.
const DialogTemplate* FindDialogTemplate(UINT templateId);

// Empty when the string table has no such string.
std::u16string FindStringResource(UINT stringId);

// Rendered pictures of the icon and bitmap resources; an empty image for an unknown id.
Image RenderIconResource(UINT iconId, int sizePixels);
Image RenderBitmapResource(UINT bitmapId);
bool HasIconResource(UINT iconId);
bool HasBitmapResource(UINT bitmapId);

}  // namespace platform

// The string table's text for an id, or the empty text (the framework's LoadString).
std::u16string LoadStringResource(UINT stringId);
