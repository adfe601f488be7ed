#pragma once
// The measurement record RevData/measurements.csv: one row per transaction of the periodic
// reading, in UTF-8 CSV with CR LF line ends, and the listeners told of every row. Window thread
// only.

#include <cstdint>
#include <string>
#include <vector>

#include "monitor/MeasurementRow.h"
#include "monitor/RecordFile.h"

// The file's name and header line.
extern const RecordFileFormat MeasurementFileFormat;
inline constexpr char kMeasurementHeader[] =
    "time,port,address,p20_bara,temperature_c,pressure_bara,density_kg_m3,status\r\n";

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

// "2024-05-01T10:00:01.527+02:00": local time with its offset from UTC, to the millisecond.
std::string FormatIsoLocalTime(std::int64_t unixMilliseconds, std::int32_t utcOffsetSeconds);
// The local time's offset from UTC at that moment, in seconds.
std::int32_t LocalUtcOffsetSeconds(std::int64_t unixSeconds);
// The row as one CSV line, CR LF at its end.
std::string FormatMeasurementCsv(const MeasurementRow& row);
