#include "platform/TimeFunctions.h"

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/Backend.h"
#include "platform/TextFunctions.h"

namespace {
// 3000-12-31 23:59:59 UTC, the last second the original runtime converts.
constexpr Time64 kLastConvertible = 32535215999;
}  // namespace

Time64 platform::Time64Now(Time64* out) {
    const std::int64_t ms = platform::NowMilliseconds();
    const Time64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    if (out != nullptr) {
        *out = seconds;
    }
    return seconds;
}

int platform::LocalTime64(std::tm* out, const Time64* time) {
    if (out == nullptr) {
        return EINVAL;
    }
    *out = std::tm{};
    if (time == nullptr || *time < 0 || *time > kLastConvertible) {
        return EINVAL;
    }
#ifdef _WIN32
    // The 64-bit call itself: the 32-bit build's time_t ends in 2038.
    const __time64_t t = *time;
    if (_localtime64_s(out, &t) != 0) {
#else
    const std::time_t t = static_cast<std::time_t>(*time);
    if (localtime_r(&t, out) == nullptr) {
#endif
        *out = std::tm{};
        return EINVAL;
    }
    return 0;
}

namespace platform {

std::u16string FormatTime(const std::u16string& format, const std::tm& time, std::size_t maxChars) {
    if (maxChars == 0) {
        return {};
    }
    const std::string utf8Format = Utf16ToUtf8(format);
    // UTF-8 needs at most three bytes per UTF-16 unit.
    std::vector<char> buffer(maxChars * 3 + 1);
    const std::size_t n = std::strftime(buffer.data(), buffer.size(), utf8Format.c_str(), &time);
    if (n == 0) {
        return {};
    }
    std::u16string result = Utf8ToUtf16(std::string_view(buffer.data(), n));
    if (result.size() + 1 > maxChars) {
        return {};
    }
    return result;
}

std::int64_t NowMilliseconds() {
    if (Backend* backend = CurrentBackend()) {
        return backend->NowMilliseconds();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t SteadyMilliseconds() {
    if (Backend* backend = CurrentBackend()) {
        return backend->SteadyMilliseconds();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace platform
