#pragma once
// The communication record: the state the communication log keeps between two polling cycles.
// Its texts are in LogText.h and HistoryText.h, included here for everyone who writes the record.

#include <cstddef>
#include <cstdint>
#include <string>

#include "monitor/HistoryText.h"
#include "monitor/LogText.h"

// Log location: the directory text as the system names it, and the file's base name.
inline const std::u16string LogDirectory = u"RevData\\";
inline const std::u16string LogFileBase = u"No.1";

// What a failed write could not put into the log file, written first by the next write that
// succeeds, so no cycle is lost for good.
struct UnwrittenLog {
    // Bytes that complete the file's last, partly written piece: the rest of its header or the
    // second byte of its last UTF-16 unit. Only the file they began in can take them.
    std::string continuation;
    // Whole log text not written yet, oldest first.
    std::u16string text;
};

// What the communication log keeps between two polling cycles.
struct CommLogState {
    // Records written to the log so far in this run of the program; the next record's number is
    // one more. Never reset while the program runs.
    std::int32_t recordCounter = 0;
    UnwrittenLog unwritten;
};

extern CommLogState CommLogRecord;

// The log's fields under the names the rest of the program reads them by.
inline std::int32_t& LogRecordCounter = CommLogRecord.recordCounter;
inline UnwrittenLog& UnwrittenLogText = CommLogRecord.unwritten;
