#include "monitor/ValueDecoding.h"

#include <limits>

#include "platform/TextFunctions.h"
#include "protocol/TransmitterRequests.h"

namespace {

struct ValueRegister {
    std::uint16_t reg;
    double divisor;
    const char* format;
    const char16_t* zeroText;
    int shownStep;      // raw units per last shown digit: divisor / 10^decimals
    double shownScale;  // 10^decimals
};

// Indexed by register number.
constexpr std::array<ValueRegister, 4> kValueRegisters{{
    {REG_PRESSURE, 1000.0, "%.2lf", u"0.00", 10, 100.0},
    {REG_TEMPERATURE, 100.0, "%.1lf", u"0.0", 10, 10.0},
    {REG_DENSITY, 100.0, "%.2lf", u"0.00", 1, 100.0},
    {REG_P20, 1000.0, "%.2lf", u"0.00", 10, 100.0},
}};

// The number the register's text shows. The text rounds the double raw / divisor to its
// decimals, to nearest, an exact tie to even; this finds the same last digit from the raw
// value, deciding a raw value halfway between two digits by the double's exact value, then
// divides as reading the text does (the double nearest to the decimal).
double ShownNumber(int raw, const ValueRegister& reg) {
    // A double times 1000 is exact in the x87 extended format.
    static_assert(std::numeric_limits<long double>::digits >= 64);
    const int magnitude = raw < 0 ? -raw : raw;
    int digits = magnitude / reg.shownStep;
    const int rest = magnitude % reg.shownStep;
    if (2 * rest > reg.shownStep) {
        ++digits;
    } else if (2 * rest == reg.shownStep) {
        // Stored, so that x87 arithmetic (the 32-bit build) rounds it to a double as the text's
        // argument is rounded.
        const volatile double value = magnitude / reg.divisor;
        const long double exact =
            static_cast<long double>(value) * static_cast<long double>(reg.divisor);
        const long double tie = magnitude;
        if (exact > tie || (exact == tie && digits % 2 == 1)) {
            ++digits;
        }
    }
    const volatile double shown = digits / reg.shownScale;
    return raw < 0 ? -shown : shown;
}

}  // namespace

ValueNumbers DecodeValueNumbers(const RtuRegisterBlock& registers) {
    ValueNumbers numbers{};
    if (registers.count == 0) {
        return numbers;
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        numbers[i] = ShownNumber(RawToSigned(registers.words[i]), kValueRegisters[i]);
    }
    return numbers;
}

int RawToSigned(std::uint16_t raw) {
    return raw > 32767 ? raw - 65535 : raw;
}

ValueTexts ZeroValueTexts() {
    ValueTexts texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        texts[i] = kValueRegisters[i].zeroText;
    }
    return texts;
}

ValueTexts DecodeValueTexts(const RtuRegisterBlock& registers) {
    if (registers.count == 0) {
        return ZeroValueTexts();
    }
    ValueTexts texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const ValueRegister& reg = kValueRegisters[i];
        texts[i] = FormatText(reg.format, RawToSigned(registers.words[i]) / reg.divisor);
    }
    return texts;
}
