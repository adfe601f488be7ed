/*
 * Parses decimal integers, formats text and converts between UTF-8 and UTF-16. FormatText formats
 * in UTF-8 and passes the bytes through Utf8ToUtf16, so an ill-formed argument shows up as U+FFFD.
 * The converters report no errors, so a round trip restores only well-formed text.
 */
#include "platform/TextFunctions.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// The range runs from tab to carriage return, U+0009 to U+000D; wider Unicode spaces do not count
// and end the number.
bool IsSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

}  // namespace

int _wtoi(const std::u16string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulated as a negative number, so INT_MIN itself is representable.
    long long value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // After an overflow the remaining digits are passed over without arithmetic, so a very
        // long number cannot overflow value itself.
        if (!overflow) {
            value = value * 10 - (text[i] - u'0');
            // This bound is one looser than INT_MIN; the final checks settle the edge.
            // "2147483648" leaves -2147483648 without the flag: with a minus sign it is returned
            // exactly, without one it becomes INT_MAX.
            overflow = value < static_cast<long long>(INT_MIN) - 1;
        }
    }
    if (negative) {
        return overflow || value < INT_MIN ? INT_MIN : static_cast<int>(value);
    }
    return overflow || -value > INT_MAX ? INT_MAX : static_cast<int>(-value);
}

namespace platform {

std::u16string FormatText(const char* utf8Format, ...) {
    va_list args;
    va_start(args, utf8Format);
    va_list copy;
    // The first vsnprintf uses up args, so a second pass needs its own copy, taken beforehand.
    va_copy(copy, args);
    char small[256];
    const int needed = std::vsnprintf(small, sizeof small, utf8Format, args);
    va_end(args);
    std::u16string result;
    if (needed < 0) {
        va_end(copy);
        return result;
    }
    // needed leaves out the terminator: 255 bytes still fit in small, 256 need the larger buffer.
    if (static_cast<std::size_t>(needed) < sizeof small) {
        result = Utf8ToUtf16(std::string_view(small, static_cast<std::size_t>(needed)));
    } else {
        std::vector<char> big(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(big.data(), big.size(), utf8Format, copy);
        result = Utf8ToUtf16(std::string_view(big.data(), static_cast<std::size_t>(needed)));
    }
    va_end(copy);
    return result;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        int length = 0;
        char32_t cp = 0;
        // The smallest code point this length may encode; C0 80 decodes to 0, below 0x80, and is
        // rejected as overlong.
        char32_t minimum = 0;
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        } else if ((b0 & 0xE0) == 0xC0) {
            length = 2, cp = b0 & 0x1F, minimum = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            length = 3, cp = b0 & 0x0F, minimum = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            length = 4, cp = b0 & 0x07, minimum = 0x10000;
        }
        // Counts the bytes accepted so far, the lead included. A byte that breaks the sequence is
        // not counted and is read again as a new start: E2 82 41 gives one U+FFFD, then "A".
        int taken = 1;
        bool good = length > 0;
        for (; good && taken < length; ++taken) {
            if (i + taken >= utf8.size() ||
                (static_cast<unsigned char>(utf8[i + taken]) & 0xC0) != 0x80) {
                good = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + taken]) & 0x3F);
        }
        if (!good || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
            i += static_cast<std::size_t>(taken);
            continue;
        }
        if (cp >= 0x10000) {
            // The 20 bits left are split into two halves: U+1F600 becomes 0xF600, giving D83D and
            // DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += static_cast<std::size_t>(length);
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        // A high surrogate counts only with a low one right after it; otherwise, as at the end of
        // the text, it falls through to the replacement below.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            // The low half has been consumed here and must not be read again as a lone surrogate.
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace platform
