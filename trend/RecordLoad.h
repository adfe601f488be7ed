#pragma once
// The measurement record read on a thread of its own, so that the window thread goes on while a
// week of rows is read. Destroying it stops the reading at its next block and waits for it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "trend/MeasurementCsvReader.h"

namespace trend {

class RecordLoad {
  public:
    // Reads the record files of `directory` dated in [since, until]; `finished` is called on the
    // reading thread once the result can be taken (it wakes the window thread).
    RecordLoad(std::filesystem::path directory, std::int64_t since, std::int64_t until,
               std::function<void()> finished);
    ~RecordLoad();
    RecordLoad(const RecordLoad&) = delete;
    RecordLoad& operator=(const RecordLoad&) = delete;

    // The result once `finished` was called (then empty), else nothing.
    std::optional<ChartReadResult> Take();

  private:
    std::atomic<bool> cancel_{false};
    std::mutex mutex_;
    std::optional<ChartReadResult> result_;
    std::thread thread_;
};

}  // namespace trend
