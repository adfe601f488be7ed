#pragma once
// One transaction of the periodic reading as the measurement record keeps it: a row of
// RevData/measurements.csv, and a point of the trend window. Window thread only.

#include <cstdint>
#include <string>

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
};

// Told of every row as it is recorded (the trend window follows the reading live this way).
class MeasurementListener {
  public:
    virtual ~MeasurementListener() = default;
    virtual void OnMeasurement(const MeasurementRow& row) = 0;
};
