#pragma once
// Text helpers of the runtime library the program was written against, over the system's text
// type std::u16string.

#include <string>
#include <string_view>

// Reads a decimal integer as the C runtime's _wtoi does: leading white space skipped, one
// optional sign, then the digits up to the first other character; no digits give 0. A value
// beyond the int range saturates (INT_MAX or INT_MIN), so "4294967298" never wraps.
int _wtoi(const std::u16string& text);

namespace platform {

// printf-style formatting with a UTF-8 format and UTF-8 %s arguments, e.g.
// FormatText("上位机向SerialPort: COM%d ", 3). The result is converted to UTF-16.
std::u16string FormatText(const char* utf8Format, ...) __attribute__((format(printf, 1, 2)));

// Ill-formed input becomes U+FFFD, one per bad sequence (or lone surrogate).
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace platform

using platform::FormatText;
using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;
