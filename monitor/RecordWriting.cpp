// Writing the record files and telling the operator of their failures: once when a file cannot
// be written (history panel and standard error, no box: a box would stop the window), once when
// it can again; retries on a timer of their own, and a last write when the window ends.

#include "monitor/RecordWriting.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/VellicorDlg.h"
#include "monitor/CommLog.h"
#include "monitor/LogFileSystem.h"
#include "monitor/MeasurementRecord.h"
#include "platform/TextFunctions.h"

namespace {

std::string FullPath(const std::filesystem::path& path) {
    std::error_code ignored;
    const std::filesystem::path full = std::filesystem::absolute(path, ignored);
    // UTF-8 on both systems (on Windows string() is in the ANSI code page).
    const std::u8string text = (full.empty() ? path : full).u8string();
    return std::string(text.begin(), text.end());
}

std::string FullPath(const RecordFile& file) {
    return FullPath(file.Path());
}

std::string Reason(int error) {
    return FileErrorText(error);
}

}  // namespace

void CVellicorDlg::WriteRecordFile(RecordFile& file, const RecordWriteEvents& appended) {
    RecordWriteEvents events = file.Write();
    if (events.otherHeader.empty() && !events.failureBegan && !events.recovered &&
        !appended.droppingBegan && !events.closedCutPiece && !events.otherWriter) {
        return;  // the usual case: written, nothing to tell
    }
    const std::string path = FullPath(file);
    if (!events.otherHeader.empty()) {
        std::fprintf(stderr, "vellicor: %s holds another kind of record; writing %s instead\n",
                     FullPath(events.otherHeader).c_str(), path.c_str());
    }
    if (events.otherWriter) {
        std::fprintf(stderr,
                     "vellicor: another monitor writes to %s too; the records of both follow "
                     "one another in it\n",
                     path.c_str());
    }
    if (events.closedCutPiece) {
        std::fprintf(stderr,
                     "vellicor: %s ended inside a record cut short; that record was closed "
                     "with a line end\n",
                     path.c_str());
    }
    if (events.failureBegan) {
        const std::string reason = Reason(events.error);
        std::fprintf(stderr, "vellicor: cannot write %s: %s; records kept, retrying\n",
                     path.c_str(), reason.c_str());
        AddHistoryEntry(HistorySeparator + clockText.GetWindowText() + u"记录文件写入失败：" +
                            Utf8ToUtf16(path) + u"（" + Utf8ToUtf16(reason) +
                            u"），记录暂存，稍后重试．\r\n",
                        true);
        // The retry timer runs until nothing waits.
        SetTimer(RECORD_RETRY_TIMER_ID, kRecordRetryPeriodMs);
    }
    if (appended.droppingBegan) {
        std::fprintf(stderr,
                     "vellicor: %s: more than %zu MiB wait to be written; dropping the oldest\n",
                     path.c_str(), kRecordBacklogLimit >> 20);
    }
    if (events.recovered) {
        std::u16string dropped;
        if (events.droppedBytes > 0) {
            std::fprintf(stderr,
                         "vellicor: %s written again; %llu bytes of the oldest records "
                         "were dropped\n",
                         path.c_str(), static_cast<unsigned long long>(events.droppedBytes));
            dropped = FormatText("，最早的 %llu 字节已丢弃",
                                 static_cast<unsigned long long>(events.droppedBytes));
        } else {
            std::fprintf(stderr, "vellicor: %s written again\n", path.c_str());
        }
        AddHistoryEntry(HistorySeparator + clockText.GetWindowText() + u"记录文件恢复写入：" +
                            Utf8ToUtf16(path) + dropped + u"．\r\n",
                        true);
    }
}

void CVellicorDlg::OnRecordRetryTimer() {
    WriteRecordFile(CommLogRecord.file, {});
    WriteRecordFile(MeasurementRecord.file, {});
    if (!CommLogRecord.file.HasBacklog() && !MeasurementRecord.file.HasBacklog()) {
        KillTimer(RECORD_RETRY_TIMER_ID);
    }
}

void CVellicorDlg::FinishRecords() {
    KillTimer(RECORD_RETRY_TIMER_ID);
    // The records of a cycle that has not ended go too: the program will not end it.
    RecordWriteEvents appended;
    AppendCommLogBlocks(CommHistory, appended);
    for (RecordFile* file : {&CommLogRecord.file, &MeasurementRecord.file}) {
        const RecordWriteEvents events = file->Write();
        if (!file->HasBacklog()) {
            continue;
        }
        const std::uint64_t lost = file->RecordBytes() + file->DroppedBytes();
        std::fprintf(stderr, "vellicor: %s: %llu bytes of records are lost (%s)\n",
                     FullPath(*file).c_str(), static_cast<unsigned long long>(lost),
                     Reason(events.error).c_str());
    }
}

INT_PTR CVellicorDlg::DoModal() {
    const INT_PTR result = CDialog::DoModal();
    FinishRecords();
    return result;
}

// A modal run ends once the loops of what is still up above it have ended, and the window goes
// on meanwhile: its last write waits for that end (DoModal). A window without a modal loop ends
// here.
void CVellicorDlg::OnOK() {
    CDialog::OnOK();
    if (!InModalLoop()) {
        FinishRecords();
    }
}

void CVellicorDlg::OnCancel() {
    CDialog::OnCancel();
    if (!InModalLoop()) {
        FinishRecords();
    }
}
