#pragma once
// The communication log's text as plain functions: the hexadecimal text of frame bytes, one
// numbered block per exchange, the file's header line and its UTF-16 little-endian bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/StationRecords.h"

// Upper-case hexadecimal digits of |value| without leading zeros ("0" for 0), with "-" in front
// of a negative value.
std::u16string FormatHex(std::int32_t value);

// Two upper-case hexadecimal digits and one blank per byte; empty for no bytes.
std::u16string FormatFrameHex(const std::uint8_t* bytes, std::size_t count);

// Appends the block of one exchange, numbered `number`, as the log keeps it.
void AppendLogBlock(std::u16string& out, const KVR_COMMHistorywithSerialPort& record, int number);

// The first line of a new log file, for the time it is created.
std::u16string LogHeaderLine(std::int64_t unixSeconds);

// UTF-16 little-endian: two bytes per unit, low byte first.
void AppendUtf16Le(std::string& out, const std::u16string& text);
