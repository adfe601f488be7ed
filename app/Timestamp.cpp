#include "app/Timestamp.h"

#include <ctime>

#include "platform/TimeFunctions.h"

std::u16string FormatTimestamp(std::int64_t time) {
    std::tm local{};
    if (_localtime64_s(&local, &time) != 0) {
        return {};
    }
    return platform::FormatTime(u" %Y/%m/%d %H:%M:%S ", local, 128);
}
