// The measurement record: a row for every transaction of the periodic reading, written as soon
// as the transaction ends, and handed to the listeners.

#include "monitor/MeasurementRecord.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "monitor/ValueDecoding.h"
#include "platform/TextFunctions.h"
#include "platform/TimeFunctions.h"
#include "protocol/TransmitterRequests.h"

namespace {

std::string MeasurementHeader() {
    std::string header(measurement::kHeader);
    header += measurement::kLineEnd;
    return header;
}

// A row ends with CR LF; a row cut short gets what it lacks of it, so it stays one bad row and
// the next one begins on a line of its own.
std::string_view MeasurementClosing(std::string_view end, unsigned long long /*size*/) {
    using namespace std::string_view_literals;
    if (end.empty() || end.ends_with("\r\n"sv)) {
        return {};
    }
    return end.ends_with('\r') ? "\n"sv : "\r\n"sv;
}

}  // namespace

const RecordFileFormat MeasurementFileFormat{measurement::kDirectory,
                                             measurement::kBaseName,
                                             measurement::kExtension,
                                             MeasurementHeader,
                                             true,
                                             MeasurementClosing};

MeasurementRecordState MeasurementRecord;

void AddMeasurementListener(MeasurementListener* listener) {
    std::vector<MeasurementListener*>& listeners = MeasurementRecord.listeners;
    if (listener != nullptr &&
        std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) {
        listeners.push_back(listener);
    }
}

void RemoveMeasurementListener(MeasurementListener* listener) {
    std::vector<MeasurementListener*>& listeners = MeasurementRecord.listeners;
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

std::int32_t LocalUtcOffsetSeconds(std::int64_t unixSeconds) {
    std::tm local{};
    const Time64 time = unixSeconds;
    if (platform::LocalTime64(&local, &time) != 0) {
        return 0;
    }
    const std::int64_t asIfUtc =
        measurement::DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                   static_cast<unsigned>(local.tm_mday)) *
            86400 +
        std::int64_t{local.tm_hour} * 3600 + std::int64_t{local.tm_min} * 60 + local.tm_sec;
    return static_cast<std::int32_t>(asIfUtc - unixSeconds);
}

void CVellicorDlg::EndReadTransaction(MeasurementStatus status) {
    PendingRead read = MeasurementRecord.read;
    MeasurementRecord.read = {};
    if (!read.active) {
        return;
    }
    MeasurementRow row;
    row.unixMilliseconds = platform::NowMilliseconds();
    row.utcOffsetSeconds = LocalUtcOffsetSeconds(row.unixMilliseconds / 1000);
    row.comNumber = read.comNumber;
    row.slaveAddress = read.slaveAddress;
    row.status = status;
    CVellicorApp* app = GetVellicorApp();
    if (status == MeasurementStatus::Ok && app != nullptr &&
        read.tableIndex < app->stationTables.size() && read.slotIndex < kStationSlots) {
        const RtuRegisterBlock& registers =
            app->stationTables[read.tableIndex].stations[read.slotIndex].registers;
        const ValueTexts texts = DecodeValueTexts(registers);
        row.p20 = Utf16ToUtf8(texts[REG_P20]);
        row.temperature = Utf16ToUtf8(texts[REG_TEMPERATURE]);
        row.pressure = Utf16ToUtf8(texts[REG_PRESSURE]);
        row.density = Utf16ToUtf8(texts[REG_DENSITY]);
        // The same values as numbers, for the listeners in this process.
        const ValueNumbers numbers = DecodeValueNumbers(registers);
        row.values = measurement::Values{numbers[REG_P20], numbers[REG_TEMPERATURE],
                                         numbers[REG_PRESSURE], numbers[REG_DENSITY]};
    }

    RecordWriteEvents events;
    MeasurementRecord.file.Append(measurement::FormatRow(row), events);
    WriteRecordFile(MeasurementRecord.file, events);

    // A listener may add or remove listeners while it is told.
    const std::vector<MeasurementListener*> listeners = MeasurementRecord.listeners;
    for (MeasurementListener* listener : listeners) {
        const std::vector<MeasurementListener*>& now = MeasurementRecord.listeners;
        if (std::find(now.begin(), now.end(), listener) != now.end()) {
            listener->OnMeasurement(row);
        }
    }
}
