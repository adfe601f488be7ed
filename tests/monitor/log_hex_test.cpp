// The hexadecimal texts of the communication records.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "monitor/CommLog.h"

namespace {

// Compares the results of two text builders with fixed tables: FormatHex turns a signed 32-bit
// number into bare digits, and FormatFrameHex turns a byte buffer into a dump with a blank after
// every byte, the last one included.
struct HexCase {
    std::int32_t value;
    std::u16string text;
};

TEST(FormatHex, UpperCaseDigitsWithoutLeadingZeros) {
    // A negative number is a minus sign and its magnitude: -26 gives -1A, not FFFFFFE6. The
    // minimum's magnitude, 80000000, has no positive int32 counterpart.
    const HexCase cases[] = {
        {0, u"0"},
        {10, u"A"},
        {15, u"F"},
        {16, u"10"},
        {255, u"FF"},
        {0xABCDEF, u"ABCDEF"},
        {-26, u"-1A"},
        {std::numeric_limits<std::int32_t>::max(), u"7FFFFFFF"},
        {std::numeric_limits<std::int32_t>::min(), u"-80000000"},
    };
    for (const HexCase& c : cases) {
        EXPECT_EQ(FormatHex(c.value), c.text) << c.value;
    }
}

struct FrameCase {
    std::vector<std::uint8_t> bytes;
    std::u16string text;
};

TEST(FormatFrameHex, TwoDigitsAndOneBlankPerByte) {
    const FrameCase cases[] = {
        {{}, u""},
        {{255}, u"FF "},
        {{0}, u"00 "},
        {{1, 4, 0, 0, 0, 4}, u"01 04 00 00 00 04 "},
        {{0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9}, u"01 04 00 00 00 04 F1 C9 "},
        {{0x0A, 0xA0, 0x10}, u"0A A0 10 "},
    };
    for (const FrameCase& c : cases) {
        EXPECT_EQ(FormatFrameHex(c.bytes.data(), c.bytes.size()), c.text);
    }
}

}  // namespace
