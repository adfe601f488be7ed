// The measurement record: a row for every transaction of the periodic reading, written as soon
// as the transaction ends, and handed to the listeners.

#include "monitor/MeasurementRecord.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "monitor/ValueDecoding.h"
#include "platform/TextFunctions.h"
#include "platform/TimeFunctions.h"
#include "protocol/TransmitterRequests.h"

namespace {

std::string MeasurementHeader() {
    return kMeasurementHeader;
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

const char* StatusText(MeasurementStatus status) {
    switch (status) {
        case MeasurementStatus::Ok:
            return "ok";
        case MeasurementStatus::NoResponse:
            return "no_response";
        case MeasurementStatus::BadReply:
            return "bad_reply";
    }
    return "";
}

// RFC 4180: a field with a comma, quote or line break goes in quotes, its quotes doubled.
void AppendField(std::string& line, const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        line += field;
        return;
    }
    line += '"';
    for (char c : field) {
        line += c;
        if (c == '"') {
            line += '"';
        }
    }
    line += '"';
}

}  // namespace

const RecordFileFormat MeasurementFileFormat{"RevData", "measurements", ".csv", MeasurementHeader,
                                             true};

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
        DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday)) *
            86400 +
        std::int64_t{local.tm_hour} * 3600 + std::int64_t{local.tm_min} * 60 + local.tm_sec;
    return static_cast<std::int32_t>(asIfUtc - unixSeconds);
}

std::string FormatIsoLocalTime(std::int64_t unixMilliseconds, std::int32_t utcOffsetSeconds) {
    std::int64_t seconds = unixMilliseconds / 1000;
    std::int64_t millis = unixMilliseconds % 1000;
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const std::int64_t local = seconds + utcOffsetSeconds;
    std::int64_t days = local / 86400;
    std::int64_t secondOfDay = local % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // The civil date of a day count (the inverse of DaysFromCivil).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(z - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);

    const char sign = utcOffsetSeconds < 0 ? '-' : '+';
    const std::int32_t offset = utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds;
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d.%03d%c%02d:%02d",
                  static_cast<long long>(year), month, day, static_cast<int>(secondOfDay / 3600),
                  static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60),
                  static_cast<int>(millis), sign, offset / 3600, offset / 60 % 60);
    return text;
}

std::string FormatMeasurementCsv(const MeasurementRow& row) {
    std::string line = FormatIsoLocalTime(row.unixMilliseconds, row.utcOffsetSeconds);
    line += ",COM" + std::to_string(row.comNumber) + "," + std::to_string(row.slaveAddress);
    for (const std::string* value : {&row.p20, &row.temperature, &row.pressure, &row.density}) {
        line += ',';
        AppendField(line, *value);
    }
    line += ',';
    line += StatusText(row.status);
    line += "\r\n";
    return line;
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
        const ValueTexts texts = DecodeValueTexts(
            app->stationTables[read.tableIndex].stations[read.slotIndex].registers);
        row.p20 = Utf16ToUtf8(texts[REG_P20]);
        row.temperature = Utf16ToUtf8(texts[REG_TEMPERATURE]);
        row.pressure = Utf16ToUtf8(texts[REG_PRESSURE]);
        row.density = Utf16ToUtf8(texts[REG_DENSITY]);
    }

    RecordWriteEvents events;
    MeasurementRecord.file.Append(FormatMeasurementCsv(row), events);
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
