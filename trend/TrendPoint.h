#pragma once
// One point of the trend: a measurement row as numbers (monitor/MeasurementFormat.h). A row
// without values (no response, bad reply) keeps its time and is a gap: its values are NaN,
// never 0.

#include "monitor/MeasurementFormat.h"

namespace trend {

using measurement::kDensity;
using measurement::kP20;
using measurement::kPressure;
using measurement::kQuantityCount;
using measurement::kTemperature;
using measurement::Quantity;

using TrendPoint = measurement::Point;

inline TrendPoint ToTrendPoint(const measurement::Point& point) {
    return point;
}

// A row's point: its numbers as the program recorded them, else its texts read as the record's.
inline TrendPoint ToTrendPoint(const MeasurementRow& row) {
    return ToTrendPoint(measurement::ToPoint(row));
}

}  // namespace trend
