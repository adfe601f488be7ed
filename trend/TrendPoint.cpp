/*
 * Reads a measurement row's texts as numbers, giving NaN for what is missing or unreadable so that
 * it cannot pass for a real 0.
 */
#include "trend/TrendPoint.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace trend {
namespace {

double ParseValue(const std::string& text) {
    double value = std::numeric_limits<double>::quiet_NaN();
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that does not fit, so "12.5x" is refused by the ptr
    // test. It also accepts "inf", which isfinite refuses.
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return value;
}

}  // namespace

bool TrendPoint::IsGap() const {
    // Density alone decides, whatever the other values hold.
    return std::isnan(values[kDensity]);
}

TrendPoint ToTrendPoint(const MeasurementRow& row) {
    TrendPoint point;
    point.unixMilliseconds = row.unixMilliseconds;
    point.comNumber = static_cast<std::uint8_t>(row.comNumber);
    point.slaveAddress = static_cast<std::uint8_t>(row.slaveAddress);
    if (row.status != MeasurementStatus::Ok) {
        point.values.fill(std::numeric_limits<double>::quiet_NaN());
        return point;
    }
    point.values[kP20] = ParseValue(row.p20);
    point.values[kTemperature] = ParseValue(row.temperature);
    point.values[kPressure] = ParseValue(row.pressure);
    point.values[kDensity] = ParseValue(row.density);
    return point;
}

}  // namespace trend
