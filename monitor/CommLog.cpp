// The history panel and the communication log file.

#include "monitor/CommLog.h"

#include <string_view>
#include <vector>

#include "app/VellicorDlg.h"
#include "platform/TimeFunctions.h"

namespace {

// A file that the log creates begins with the moment of its creation.
std::string LogHeader() {
    std::string bytes;
    AppendUtf16Le(bytes, LogHeaderLine(platform::Time64Now(nullptr)));
    return bytes;
}

// A block ends with its last line end: the Rx line's LF, or the LF and the blank after an error
// line, which ends in "!". Anything else is a block cut short; its line is closed with an LF,
// after the missing high byte of a character cut in two, so the next block begins on a line of
// its own and every character after it stays whole.
std::string_view LogClosing(std::string_view end, unsigned long long size) {
    using namespace std::string_view_literals;
    if (size % 2 != 0) {
        return "\0\n\0"sv;
    }
    if (end.empty() || end.ends_with("\n\0"sv) || end.ends_with("!\0\n\0 \0"sv)) {
        return {};
    }
    return "\n\0"sv;
}

}  // namespace

// The directory and file of LogDirectory ("RevData\\") and LogFileBase.
const RecordFileFormat CommLogFileFormat{"RevData", "No.1", ".txt", LogHeader, false, LogClosing};

CommLogState CommLogRecord;

void CVellicorDlg::AddHistoryEntry(const std::u16string& entry, bool trim) {
    historyEdit.SetWindowText(PanelWithEntry(historyEdit.GetWindowText(), entry, trim));
}

void AppendCommLogBlocks(std::vector<KVR_COMMHistorywithSerialPort>& records,
                         RecordWriteEvents& events) {
    if (records.empty()) {
        return;
    }
    std::u16string text;
    for (std::size_t i = 0; i < records.size(); ++i) {
        AppendLogBlock(text, records[i], LogRecordCounter + static_cast<int>(i) + 1);
    }
    CommLogRecord.recordCounter += static_cast<std::int32_t>(records.size());
    std::vector<KVR_COMMHistorywithSerialPort>().swap(records);
    std::string bytes;
    AppendUtf16Le(bytes, text);
    CommLogRecord.file.Append(bytes, events);
}

void CVellicorDlg::WriteCommLog() {
    if (CommHistory.empty()) {
        return;
    }
    // Bytes an earlier write could not put into the file go first, so the file stays in order.
    RecordWriteEvents events;
    AppendCommLogBlocks(CommHistory, events);
    WriteRecordFile(CommLogRecord.file, events);
}
