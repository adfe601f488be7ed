/*
 * Builds the communication log's text and encodes it as bytes. AppendLogBlock copies a record's
 * texts as they stand and picks an error line by status, FormatFrameHex renders bytes through
 * FormatHex, and AppendUtf16Le encodes finished text.
 */
#include "monitor/LogText.h"

#include <algorithm>

#include "app/Timestamp.h"
#include "platform/TextFunctions.h"

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

const std::u16string kLogHeader = u"File saved time: ";
const std::u16string kNoResponseStatus = u"\n Error: No Response( wait time is over )!\n ";
const std::u16string kRejectedStatus = u"\n Error: Rx data is NG!\n ";

void AppendNumber(std::u16string& out, const char* format, int value) {
    out += FormatText(format, value);
}

}  // namespace

void AppendLogBlock(std::u16string& out, const KVR_COMMHistorywithSerialPort& record, int number) {
    AppendNumber(out, "( %d )", number);
    AppendNumber(out, "SerialPort: COM%d; ", record.portNumber);
    AppendNumber(out, "UnitID: %d \n Tx: ", record.unitId);
    out += record.txText;
    out += u"\n Rx:";
    out += record.rxText;
    out += u"\n";
    // Any status other than 0 and 1 adds no error line.
    if (record.status == 0) {
        out += kNoResponseStatus;
    } else if (record.status == 1) {
        out += kRejectedStatus;
    }
}

std::u16string LogHeaderLine(std::int64_t unixSeconds) {
    return kLogHeader + FormatTimestamp(unixSeconds) + u"\n";
}

// Appends no byte order mark. The unit 0x6CA1 goes out as A1 6C.
void AppendUtf16Le(std::string& out, const std::u16string& text) {
    out.reserve(out.size() + 2 * text.size());
    for (char16_t unit : text) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
}

std::u16string FormatHex(std::int32_t value) {
    // The magnitude as unsigned, so that the most negative value has one too.
    std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    std::u16string digits;
    // Digits come lowest first and the sign last, so the final reverse puts them right: -26
    // collects "A1-" and returns "-1A". The do-while gives 0 its one digit.
    do {
        digits.push_back(kHexDigits[magnitude % 16]);
        magnitude /= 16;
    } while (magnitude != 0);
    if (value < 0) {
        digits.push_back(u'-');
    }
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::u16string FormatFrameHex(const std::uint8_t* bytes, std::size_t count) {
    std::u16string text;
    text.reserve(3 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::u16string digits = FormatHex(bytes[i]);
        // FormatHex drops leading zeros, so a byte below 16 gets its zero here: 10 becomes "0A ".
        if (digits.size() == 1) {
            text.push_back(u'0');
        }
        text += digits;
        text.push_back(u' ');
    }
    return text;
}
