#include "monitor/ValueDecoding.h"

#include "platform/TextFunctions.h"
#include "protocol/TransmitterRequests.h"

namespace {

struct ValueRegister {
    std::uint16_t reg;
    double divisor;
    const char* format;
    const char16_t* zeroText;
};

// Indexed by register number.
constexpr std::array<ValueRegister, 4> kValueRegisters{{
    {REG_PRESSURE, 1000.0, "%.2lf", u"0.00"},
    {REG_TEMPERATURE, 100.0, "%.1lf", u"0.0"},
    {REG_DENSITY, 100.0, "%.2lf", u"0.00"},
    {REG_P20, 1000.0, "%.2lf", u"0.00"},
}};

}  // namespace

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
