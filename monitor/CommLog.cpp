// The history panel rule, the hexadecimal frame texts and the communication log file.

#include "monitor/CommLog.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/Timestamp.h"
#include "app/VellicorDlg.h"
#include "monitor/LogFileSystem.h"
#include "platform/TextFunctions.h"
#include "platform/TimeFunctions.h"

CommLogState CommLogRecord;

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

const std::u16string kLogHeader = u"File saved time: ";
const std::u16string kNoResponseStatus = u"\n Error: No Response( wait time is over )!\n ";
const std::u16string kRejectedStatus = u"\n Error: Rx data is NG!\n ";

void AppendNumber(std::u16string& out, const char* format, int value) {
    out += FormatText(format, value);
}

void AppendBlock(std::u16string& out, const KVR_COMMHistorywithSerialPort& record, int number) {
    AppendNumber(out, "( %d )", number);
    AppendNumber(out, "SerialPort: COM%d; ", record.portNumber);
    AppendNumber(out, "UnitID: %d \n Tx: ", record.unitId);
    out += record.txText;
    out += u"\n Rx:";
    out += record.rxText;
    out += u"\n";
    if (record.status == 0) {
        out += kNoResponseStatus;
    } else if (record.status == 1) {
        out += kRejectedStatus;
    }
}

// UTF-16 little-endian: two bytes per unit, low byte first.
void AppendUtf16Le(std::string& out, const std::u16string& text) {
    out.reserve(out.size() + 2 * text.size());
    for (char16_t unit : text) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
}

// The log directory is named the Windows way ("RevData\"): each piece between backslashes is one
// component of a path relative to the current directory.
std::filesystem::path LogDirectoryPath() {
    std::filesystem::path directory;
    std::u16string piece;
    for (char16_t c : LogDirectory + u"\\") {
        if (c == u'\\' || c == u'/') {
            if (!piece.empty()) {
                directory /= Utf16ToUtf8(piece);
            }
            piece.clear();
        } else {
            piece += c;
        }
    }
    return directory;
}

// Appends the text to the log file, after whatever an earlier failed write left over. What this
// write cannot put into the file stays in UnwrittenLogText for the next one.
void AppendToLogFile(std::u16string text) {
    LogFileSystem& files = CurrentLogFileSystem();
    const std::filesystem::path directory = LogDirectoryPath();
    if (!files.Exists(directory)) {
        // A failure shows when the file cannot be opened.
        files.CreateDirectory(directory);
    }
    const std::filesystem::path path = directory / (Utf16ToUtf8(LogFileBase) + ".txt");
    const bool existed = files.Exists(path);
    const int file = files.OpenForWriting(path);
    if (file < 0) {
        UnwrittenLogText.text = std::move(text);
        return;
    }
    std::string bytes;
    if (existed) {
        if (!files.SeekToEnd(file)) {
            files.Close(file);
            UnwrittenLogText.text = std::move(text);
            return;
        }
        bytes = UnwrittenLogText.continuation;
    } else {
        // A continuation belongs to a file that is gone; a new file starts whole, header first.
        AppendUtf16Le(bytes, kLogHeader + FormatTimestamp(_time64(nullptr)) + u"\n");
    }
    const std::size_t leadLength = bytes.size();
    AppendUtf16Le(bytes, text);
    const std::size_t written = files.Write(file, bytes.data(), bytes.size());
    files.Close(file);

    if (written >= bytes.size()) {
        UnwrittenLogText = {};
        return;
    }
    if (written < leadLength) {
        UnwrittenLogText.continuation = bytes.substr(written, leadLength - written);
        UnwrittenLogText.text = std::move(text);
        return;
    }
    // The file ends inside the text; an odd count leaves the second byte of a unit behind.
    const std::size_t textBytes = written - leadLength;
    std::size_t unitsDone = textBytes / 2;
    UnwrittenLogText.continuation.clear();
    if (textBytes % 2 != 0) {
        UnwrittenLogText.continuation = bytes.substr(written, 1);
        ++unitsDone;
    }
    UnwrittenLogText.text = text.substr(unitsDone);
}

}  // namespace

std::u16string FormatHex(std::int32_t value) {
    // The magnitude as unsigned, so that the most negative value has one too.
    std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    std::u16string digits;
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
        if (digits.size() == 1) {
            text.push_back(u'0');
        }
        text += digits;
        text.push_back(u' ');
    }
    return text;
}

void CVellicorDlg::AddHistoryEntry(const std::u16string& entry, bool trim) {
    const std::u16string old = historyEdit.GetWindowText();
    std::u16string text;
    text.reserve(entry.size() + old.size() + 2);
    // The CR LF goes after the old text, at the very end of the panel, on every addition.
    text.append(entry).append(old).append(u"\r\n");
    if (trim && text.size() > kHistoryPanelLimit) {
        text.resize(kHistoryPanelLimit);
    }
    historyEdit.SetWindowText(text);
}

void CVellicorDlg::WriteCommLog() {
    if (CommHistory.empty()) {
        return;
    }
    // Text an earlier write could not put into the file goes first, so the file stays in order.
    std::u16string text = std::move(UnwrittenLogText.text);
    UnwrittenLogText.text.clear();
    for (std::size_t i = 0; i < CommHistory.size(); ++i) {
        AppendBlock(text, CommHistory[i], LogRecordCounter + static_cast<int>(i) + 1);
    }
    LogRecordCounter += static_cast<std::int32_t>(CommHistory.size());
    std::vector<KVR_COMMHistorywithSerialPort>().swap(CommHistory);
    AppendToLogFile(std::move(text));
}
