#pragma once
// The measurement record RevData/measurements.csv: one row per transaction of the periodic
// reading, in UTF-8 CSV with CR LF line ends, and the listeners told of every row. Window thread
// only.

#include <cstdint>
#include <string>
#include <vector>

#include "monitor/MeasurementFormat.h"
#include "monitor/MeasurementRow.h"
#include "monitor/RecordFile.h"

// The file's name and header line (monitor/MeasurementFormat.h).
extern const RecordFileFormat MeasurementFileFormat;

// The read request on the line, whose transaction makes the next row.
struct PendingRead {
    bool active = false;
    int comNumber = 0;
    int slaveAddress = 0;
    std::uint8_t tableIndex = 0;
    std::uint8_t slotIndex = 0;
};

struct MeasurementRecordState {
    RecordFile file{&MeasurementFileFormat};
    std::vector<MeasurementListener*> listeners;
    PendingRead read;
};

extern MeasurementRecordState MeasurementRecord;

// Listeners are told of each row after it has been handed to the file; one added twice is told
// once. A listener may remove itself (or another) while being told.
void AddMeasurementListener(MeasurementListener* listener);
void RemoveMeasurementListener(MeasurementListener* listener);

using measurement::FormatIsoLocalTime;
// The local time's offset from UTC at that moment, in seconds.
std::int32_t LocalUtcOffsetSeconds(std::int64_t unixSeconds);
