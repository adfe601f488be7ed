#include "trend/MeasurementCsvReader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace trend {
namespace {

// The whole file; false with the reason when it cannot be read.
bool ReadWholeFile(const std::filesystem::path& file, std::string& text, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        error = "cannot open: " + std::generic_category().message(ENOENT);
        return false;
    }
    if (!std::filesystem::is_regular_file(file, ec)) {
        error = "not a regular file";
        return false;
    }
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = std::string("cannot open: ") + std::strerror(errno != 0 ? errno : EACCES);
        return false;
    }
    // The size is a guess that saves the regrowth: the file may grow while it is read.
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    text.clear();
    text.reserve(ec ? 0 : static_cast<std::size_t>(size));
    std::array<char, std::size_t{1} << 16> chunk{};
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
        text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        error = "cannot read";
        return false;
    }
    return true;
}

}  // namespace

CsvReadResult ReadMeasurementCsv(const std::filesystem::path& file, std::int64_t since) {
    CsvReadResult result;
    std::string text;
    if (!ReadWholeFile(file, text, result.error)) {
        return result;
    }
    if (text.empty()) {
        result.error = "empty file";
        return result;
    }
    return ParseMeasurementCsv(text, since);
}

RecordReadResult ReadMeasurementRecords(const std::filesystem::path& directory,
                                        std::int64_t since) {
    RecordReadResult result;
    bool sorted = true;
    for (int n = 1;; ++n) {
        const std::filesystem::path file = directory / measurement::FileName(n);
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) {
            break;
        }
        CsvReadResult one = ReadMeasurementCsv(file, since);
        result.skippedRows += one.skippedRows;
        if (!one.error.empty()) {
            result.notes.push_back(file.string() + ": " + one.error);
        } else if (one.skippedRows > 0) {
            result.notes.push_back(file.string() + ": " + std::to_string(one.skippedRows) +
                                   " rows could not be read");
        }
        if (result.points.empty()) {
            result.points = std::move(one.points);
        } else {
            result.points.insert(result.points.end(), one.points.begin(), one.points.end());
        }
    }
    for (std::size_t i = 1; i < result.points.size() && sorted; ++i) {
        sorted = result.points[i - 1].unixMilliseconds <= result.points[i].unixMilliseconds;
    }
    if (!sorted) {
        // Several files, or a clock set back: the chart needs time order.
        std::stable_sort(result.points.begin(), result.points.end(),
                         [](const TrendPoint& a, const TrendPoint& b) {
                             return a.unixMilliseconds < b.unixMilliseconds;
                         });
    }
    return result;
}

}  // namespace trend
