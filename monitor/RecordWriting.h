#pragma once
// When the record files (the communication log, the measurement record) are written besides
// the moments that add to them: a retry timer of the main window while bytes wait, and a last
// write when the window ends.

#include <cstdint>

// Timer of the main window that retries waiting record bytes; runs only while some wait.
constexpr unsigned RECORD_RETRY_TIMER_ID = 1230;
constexpr unsigned kRecordRetryPeriodMs = 3000;
