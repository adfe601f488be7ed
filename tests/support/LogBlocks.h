#pragma once
// The log as the monitor writes it, for tests that compare its text or its bytes.

#include <string>

namespace vellicor::testing {

// Block `number` (1 to 9) of the periodic reading of slave 1 on COM1: the request, the reply's
// bytes as `rx` shows them, then `status` (empty for a good reply).
inline std::u16string Block(int number, const std::u16string& rx,
                            const std::u16string& status = u"") {
    return u"( " + std::u16string(1, static_cast<char16_t>(u'0' + number)) +
           u" )SerialPort: COM1; UnitID: 1 \n Tx: 01 04 00 00 00 04 F1 C9 \n Rx:" + rx + u"\n" +
           status;
}

// A text as the log file's bytes: UTF-16, little-endian.
inline std::string Utf16Le(const std::u16string& text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

}  // namespace vellicor::testing
