/*
 * Breaks the seconds down into local calendar fields, then formats those; a failed conversion
 * skips the formatting.
 */
#include "app/Timestamp.h"

#include <ctime>

#include "platform/TimeFunctions.h"

std::u16string FormatTimestamp(std::int64_t time) {
    std::tm local{};
    if (platform::LocalTime64(&local, &time) != 0) {
        return {};
    }
    return platform::FormatTime(u" %Y/%m/%d %H:%M:%S ", local, 128);
}
