#pragma once
// The publish cursor: the last row of the measurement record the broker has acknowledged, kept
// beside the record and replaced atomically (a new file renamed over the old), so a crash
// leaves either the old cursor or the new one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vellicor::service {

struct PublishCursor {
    std::string recordName;    // the record's file name, "measurements.csv"
    std::uint64_t seq = 0;     // rows acknowledged, counted from the file's start
    std::uint64_t offset = 0;  // the byte after the last of them

    friend bool operator==(const PublishCursor&, const PublishCursor&) = default;
};

// The cursor's file for a record file: "measurements.csv" -> "measurements.csv.published".
std::filesystem::path CursorFileFor(const std::filesystem::path& record);

// None when the file is missing; error set when it exists but cannot be read.
std::optional<PublishCursor> LoadCursor(const std::filesystem::path& file, std::string& error);
// False, with the reason, when the cursor could not be written.
bool SaveCursor(const std::filesystem::path& file, const PublishCursor& cursor, std::string& error);

}  // namespace vellicor::service
