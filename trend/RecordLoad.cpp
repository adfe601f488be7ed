/*
 * Runs one read on its own thread and hands the result over once, under the mutex.
 */
#include "trend/RecordLoad.h"

#include <utility>

namespace trend {

RecordLoad::RecordLoad(std::filesystem::path directory, std::int64_t since, std::int64_t until,
                       std::function<void()> finished) {
    thread_ = std::thread(
        [this, directory = std::move(directory), since, until, finished = std::move(finished)] {
            RecordReadOptions options;
            options.cancel = &cancel_;
            ChartReadResult result = ReadMeasurementRecords(directory, since, until, options);
            // A cancelled read may be partial, so it is dropped and `finished` is not called.
            if (cancel_.load()) {
                return;
            }
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                result_ = std::move(result);
            }
            // Called after the lock is released, so it may call Take itself.
            finished();
        });
}

RecordLoad::~RecordLoad() {
    cancel_.store(true);
    thread_.join();
}

std::optional<ChartReadResult> RecordLoad::Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::optional<ChartReadResult> result = std::move(result_);
    // A moved-from optional still holds a value; without the reset a second Take would return an
    // emptied result.
    result_.reset();
    return result;
}

}  // namespace trend
