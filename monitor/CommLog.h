#pragma once
// The communication record: the state the communication log keeps between two polling cycles.
// Its texts are in LogText.h and HistoryText.h, included here for everyone who writes the record.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/HistoryText.h"
#include "monitor/LogText.h"
#include "monitor/RecordFile.h"
#include "protocol/StationRecords.h"

// Log location: the directory text as the system names it, and the file's base name.
inline const std::u16string LogDirectory = u"RevData\\";
inline const std::u16string LogFileBase = u"No.1";

// The log file's name and header.
extern const RecordFileFormat CommLogFileFormat;

// What the communication log keeps between two polling cycles.
struct CommLogState {
    // Records written to the log so far in this run of the program; the next record's number is
    // one more. Never reset while the program runs.
    std::int32_t recordCounter = 0;
    // The log file and what could not be written to it yet.
    RecordFile file{&CommLogFileFormat};
};

extern CommLogState CommLogRecord;

// The log's counter, read-only, under the name the rest of the program reads it by; only
// AppendCommLogBlocks advances it.
inline constexpr const std::int32_t& LogRecordCounter = CommLogRecord.recordCounter;

// Numbers the records' blocks on from LogRecordCounter, adds them, encoded, to the log file's
// waiting bytes and empties the records.
void AppendCommLogBlocks(std::vector<KVR_COMMHistorywithSerialPort>& records,
                         RecordWriteEvents& events);
