#pragma once
// A 32-bit bitmap whose rows run from the top, as our pixel buffers and GDI drawing expect.
// Includes windows.h, so only the Win32 files that already do may include it.

#include <windows.h>

// Null when GDI refuses; `bits` then stays null too.
HBITMAP CreateTopDownBitmap(HDC dc, int width, int height, void** bits);
