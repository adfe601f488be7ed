#pragma once
// The topics and JSON payloads the service publishes.

#include <optional>
#include <string>

#include "service/RecordJournal.h"

namespace vellicor::service {

struct TopicBase {
    std::string site;
    std::string port;  // "COM5"

    std::string Status() const { return "vellicor/" + site + "/" + port + "/status"; }
    std::string Reading(int address) const {
        return "vellicor/" + site + "/" + port + "/" + std::to_string(address) + "/reading";
    }
    std::string Alarm(int address) const {
        return "vellicor/" + site + "/" + port + "/" + std::to_string(address) + "/alarm";
    }
};

// {"seq":12,"time":"2024-05-01T10:00:01.527+02:00","port":"COM5","address":1,
//  "p20_bara":5.93,"temperature_c":23.5,"pressure_bara":6.00,"density_kg_m3":38.50,
//  "status":"ok"}: the values as numbers, exactly as recorded, null when empty.
std::string ReadingJson(const JournalRow& row);

// A JSON string literal, quotes included.
std::string JsonString(const std::string& text);
// The text when it is a JSON number, else null.
std::string JsonNumberOrNull(const std::string& text);

}  // namespace vellicor::service
