/*
 * Turns port numbers and line settings into the texts a port is opened with, and reads both kinds
 * of text back. FormatComDevicePath and ParseComDevicePath are a pair for the device path;
 * FormatPortSettings writes the key=value form that BuildCommDCB reads. BuildCommDCB cuts its text
 * into pairs and hands each to ApplySetting, which checks the value and then writes one DCB field.
 * Nothing here keeps state or touches a device, so the calls need no order.
 */
#include "serial/CommSettings.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>

namespace serial {
namespace {

constexpr std::u16string_view kDevicePrefix = u"\\\\.\\COM";

// One UTF-16 unit per char, which is right for ASCII text only.
std::u16string Widen(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// Only a is folded to lower case, so b must be passed in lower case.
bool EqualsIgnoringCase(std::u16string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != static_cast<char16_t>(b[i])) {
            return false;
        }
    }
    return true;
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// A decimal number of at most nine digits, nothing else.
std::optional<DWORD> ParseDecimal(std::u16string_view text) {
    // Nine digits give at most 999999999, which fits a 32-bit DWORD, so the multiplication below
    // cannot wrap.
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    DWORD value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<DWORD>(c - u'0');
    }
    return value;
}

bool ApplySetting(std::u16string_view key, std::u16string_view value, DCB& dcb) {
    if (EqualsIgnoringCase(key, "baud")) {
        const auto baud = ParseDecimal(value);
        if (!baud || *baud == 0) {
            return false;
        }
        dcb.baudRate = *baud;
        return true;
    }
    if (EqualsIgnoringCase(key, "parity")) {
        // Checked before value[0] is read: "parity=" arrives here with an empty value.
        if (value.size() != 1) {
            return false;
        }
        switch (Lower(value[0])) {
            case u'n':
                dcb.parity = NOPARITY;
                return true;
            case u'o':
                dcb.parity = ODDPARITY;
                return true;
            case u'e':
                dcb.parity = EVENPARITY;
                return true;
            case u'm':
                dcb.parity = MARKPARITY;
                return true;
            case u's':
                dcb.parity = SPACEPARITY;
                return true;
            default:
                return false;
        }
    }
    if (EqualsIgnoringCase(key, "data")) {
        const auto bits = ParseDecimal(value);
        if (!bits || *bits < 5 || *bits > 8) {
            return false;
        }
        dcb.byteSize = static_cast<BYTE>(*bits);
        return true;
    }
    if (EqualsIgnoringCase(key, "stop")) {
        // Compared as text because 1.5 is no whole number; "1.0" and "01" are refused.
        if (value == u"1") {
            dcb.stopBits = ONESTOPBIT;
        } else if (value == u"1.5") {
            dcb.stopBits = ONE5STOPBITS;
        } else if (value == u"2") {
            dcb.stopBits = TWOSTOPBITS;
        } else {
            return false;
        }
        return true;
    }
    return false;
}

}  // namespace

std::u16string FormatComDevicePath(std::uint32_t portNumber) {
    return std::u16string(kDevicePrefix) + Widen(std::to_string(portNumber));
}

int ParseComDevicePath(const std::u16string& devicePath) {
    const std::u16string_view path(devicePath);
    if (path.substr(0, kDevicePrefix.size()) != kDevicePrefix) {
        return 0;
    }
    const std::u16string_view digits = path.substr(kDevicePrefix.size());
    // After the prefix, "", "0", "03" and "1000" are all refused here; "256" passes and is caught
    // by the range check below.
    if (digits.empty() || digits.size() > 3 || digits[0] == u'0') {
        return 0;
    }
    const auto number = ParseDecimal(digits);
    return number && *number <= 255 ? static_cast<int>(*number) : 0;
}

std::u16string FormatPortSettings(int baud, char parity, int dataBits, int stopBits) {
    char text[80];
    // Even with three ints of 11 characters the text is 59 characters long, so the buffer never
    // cuts it.
    std::snprintf(text, sizeof text, "baud=%d parity=%c data=%d stop=%d", baud, parity, dataBits,
                  stopBits);
    return Widen(text);
}

int BuildCommDCB(const std::u16string& settings, DCB& dcb) {
    // Pairs are applied to a copy that starts from the caller's fields: "baud=9600 parity=x" sets
    // the baud rate in the copy, then fails on the parity, and the caller's dcb never sees the
    // 9600.
    DCB built = dcb;
    bool any = false;
    std::size_t pos = 0;
    while (pos < settings.size()) {
        if (IsBlank(settings[pos])) {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < settings.size() && !IsBlank(settings[end])) {
            ++end;
        }
        const std::u16string_view pair = std::u16string_view(settings).substr(pos, end - pos);
        // Blanks end a pair, so "baud = 9600" yields the pair "baud" without an equals sign and
        // fails.
        const std::size_t equals = pair.find(u'=');
        if (equals == std::u16string_view::npos ||
            !ApplySetting(pair.substr(0, equals), pair.substr(equals + 1), built)) {
            return EINVAL;
        }
        any = true;
        pos = end;
    }
    if (!any) {
        return EINVAL;
    }
    dcb = built;
    return 0;
}

}  // namespace serial
