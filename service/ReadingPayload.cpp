/*
 * Builds the JSON object for one journal row. Text goes through string escaping, while the
 * recorded values are only checked against JSON's number grammar and copied as text, so 6.00 keeps
 * its two decimals and no rounding comes in. A value that fails the check becomes null, which
 * keeps the object valid.
 */
#include "service/ReadingPayload.h"

#include <cstdio>

namespace vellicor::service {
namespace {

// The grammar of a JSON number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(const std::string& t) {
    // One cursor moves through all the parts; the text is a number only if it stands at the very
    // end afterwards.
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            ++i;
        }
        return i - from;
    };
    if (i < t.size() && t[i] == '-') {
        ++i;
    }
    // A leading zero stands alone: in "007" the cursor stops at the second 0 and the final check
    // fails.
    if (i < t.size() && t[i] == '0') {
        ++i;
    } else if (digits() == 0) {
        return false;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (digits() == 0) {
            return false;
        }
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            ++i;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return i == t.size();
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonNumberOrNull(const std::string& text) {
    return IsJsonNumber(text) ? text : "null";
}

std::string ReadingJson(const JournalRow& row) {
    std::string json = "{\"seq\":" + std::to_string(row.seq) + ",\"time\":" + JsonString(row.time) +
                       ",\"port\":" + JsonString(row.port) +
                       ",\"address\":" + std::to_string(row.address);
    for (std::size_t i = 0; i < row.values.size(); ++i) {
        json += ",\"";
        json += kJournalValueNames[i];
        json += "\":" + JsonNumberOrNull(row.values[i]);
    }
    json += ",\"status\":" + JsonString(row.status) + "}";
    return json;
}

}  // namespace vellicor::service
