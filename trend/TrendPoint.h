#pragma once
// One point of the trend: a measurement row as numbers. A row without values (no response, bad
// reply) keeps its time and is a gap: its values are NaN, never 0.

#include <array>
#include <cstddef>
#include <cstdint>

#include "monitor/MeasurementRow.h"

namespace trend {

// The order of the record's columns.
enum Quantity : std::size_t { kP20 = 0, kTemperature = 1, kPressure = 2, kDensity = 3 };
inline constexpr std::size_t kQuantityCount = 4;

struct TrendPoint {
    std::int64_t unixMilliseconds = 0;
    std::array<double, kQuantityCount> values{};  // NaN in a gap
    std::uint8_t comNumber = 0;
    std::uint8_t slaveAddress = 0;

    bool IsGap() const;
};

// A row's point; a value text that is not a number makes a gap of that value.
TrendPoint ToTrendPoint(const MeasurementRow& row);

}  // namespace trend
