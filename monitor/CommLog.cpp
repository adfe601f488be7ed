// The history panel and the communication log file.

#include "monitor/CommLog.h"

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

}  // namespace

// The directory and file of LogDirectory ("RevData\\") and LogFileBase.
const RecordFileFormat CommLogFileFormat{"RevData", "No.1", ".txt", LogHeader, false};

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
