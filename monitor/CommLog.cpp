// The history panel and the communication log file.

#include "monitor/CommLog.h"

#include <filesystem>
#include <vector>

#include "app/VellicorDlg.h"
#include "monitor/LogFileSystem.h"
#include "platform/TextFunctions.h"
#include "platform/TimeFunctions.h"

CommLogState CommLogRecord;

namespace {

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
        AppendUtf16Le(bytes, LogHeaderLine(_time64(nullptr)));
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

void CVellicorDlg::AddHistoryEntry(const std::u16string& entry, bool trim) {
    historyEdit.SetWindowText(PanelWithEntry(historyEdit.GetWindowText(), entry, trim));
}

void CVellicorDlg::WriteCommLog() {
    if (CommHistory.empty()) {
        return;
    }
    // Text an earlier write could not put into the file goes first, so the file stays in order.
    std::u16string text = std::move(UnwrittenLogText.text);
    UnwrittenLogText.text.clear();
    for (std::size_t i = 0; i < CommHistory.size(); ++i) {
        AppendLogBlock(text, CommHistory[i], LogRecordCounter + static_cast<int>(i) + 1);
    }
    LogRecordCounter += static_cast<std::int32_t>(CommHistory.size());
    std::vector<KVR_COMMHistorywithSerialPort>().swap(CommHistory);
    AppendToLogFile(std::move(text));
}
