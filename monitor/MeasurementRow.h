#pragma once
// One transaction of the periodic reading as the measurement record keeps it: a row of
// RevData/measurements.csv, and a point of the trend window. Window thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace measurement {

// The record's value columns, in their order.
enum Quantity : std::size_t { kP20 = 0, kTemperature = 1, kPressure = 2, kDensity = 3 };
inline constexpr std::size_t kQuantityCount = 4;

using Values = std::array<double, kQuantityCount>;

}  // namespace measurement

enum class MeasurementStatus { Ok, NoResponse, BadReply };

struct MeasurementRow {
    std::int64_t unixMilliseconds = 0;  // when the transaction ended
    std::int32_t utcOffsetSeconds = 0;  // the local time's offset from UTC at that moment
    int comNumber = 0;                  // 5 for COM5
    int slaveAddress = 0;
    // The values exactly as the window shows them ("0.51"); empty unless status is Ok.
    std::string p20;
    std::string temperature;
    std::string pressure;
    std::string density;
    MeasurementStatus status = MeasurementStatus::Ok;
    // The same values as numbers, as the texts read (5.93 for "5.93"), in column order; set by
    // the program with status Ok, so that a reader in the same process need not parse the texts.
    std::optional<measurement::Values> values;
};

// Told of every row as it is recorded (the trend window follows the reading live this way).
class MeasurementListener {
  public:
    virtual ~MeasurementListener() = default;
    virtual void OnMeasurement(const MeasurementRow& row) = 0;
};
