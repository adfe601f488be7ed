#pragma once
// The operator's last choices, the port and the slave address, remembered between runs in a
// small UTF-8 text file, $VELLICOR_CONFIG_HOME (else the system's config folder, see
// ConfigHome.h) /vellicor/settings.ini:
//   # vellicor: the last chosen port and slave address
//   port=COM4
//   address=12
// They only fill in the fields at start; nothing is opened or started because of them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vellicor {

struct OperatorChoices {
    int comNumber = 0;       // 1 to 255; 0 when none is chosen
    std::u16string address;  // the text of "Address:" as typed
    bool operator==(const OperatorChoices&) const = default;
};

// Empty when neither VELLICOR_CONFIG_HOME nor the system names a config folder.
std::filesystem::path OperatorSettingsPath();

// None when `text` is no settings file of ours (a line that is neither blank, a # comment nor
// key=value, a port that is not COM1 to COM255, an address with control characters or too
// long). Keys of later versions are passed over.
std::optional<OperatorChoices> ParseOperatorSettings(std::string_view text);
std::string FormatOperatorSettings(const OperatorChoices& choices);

// The settings file of one run. An empty path remembers nothing (the tests' windows).
class OperatorSettingsFile {
  public:
    OperatorSettingsFile() = default;
    explicit OperatorSettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& Path() const { return path_; }

    // The stored choices; none for a missing file, and none for a damaged or unreadable one,
    // whose problem goes to `problem` (a sentence naming the file).
    OperatorChoices Load(std::string* problem);

    // Stores the choices unless the file holds them already (written aside, then renamed over
    // it, so a crash leaves the old file or the new one). Returns the problem when a write fails
    // after the last one worked, or at the first; otherwise empty, so a failure is told once.
    std::string Save(const OperatorChoices& choices);

  private:
    std::filesystem::path path_;
    std::optional<OperatorChoices> stored_;
    bool failing_ = false;
};

}  // namespace vellicor
