#pragma once
// Readings for the trend tests: a polling cycle's four values with the density given, and the
// value a missing reply leaves.

#include <cstdint>
#include <limits>

#include "trend/TrendPoint.h"

namespace trend {

inline const double kGap = std::numeric_limits<double>::quiet_NaN();

inline TrendPoint Point(std::int64_t at, double density) {
    TrendPoint p;
    p.unixMilliseconds = at;
    p.values = {5.93, 23.5, 6.0, density};
    return p;
}

// The same as the trend window keeps it.
inline ChartPoint Chart(std::int64_t at, double density) {
    return ToChartPoint(Point(at, density));
}

}  // namespace trend
