/*
 * Keeps the last chosen port and address in a small key=value file. Load reads a bounded amount,
 * has the parser accept or refuse the text as a whole, and notes the result in stored_. Save
 * compares with stored_ to skip needless writes, so without a Load before it the first Save writes
 * even unchanged choices. ParseAddress serves both directions, which keeps Save from writing an
 * address that would make Load refuse the file.
 */
#include "app/OperatorSettings.h"

#include <fstream>
#include <system_error>

#include "app/ConfigHome.h"
#include "platform/TextFunctions.h"

namespace vellicor {
namespace {

// Load asks for one byte more, which tells a file of exactly 4096 bytes, still accepted, from a
// longer one.
constexpr std::size_t kMaxFileBytes = 4096;
// Far more than a slave address needs, little enough to keep a garbage line out of the field.
constexpr std::size_t kMaxAddressUnits = 32;
constexpr int kFirstComNumber = 1;
constexpr int kLastComNumber = 255;

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    // A carriage return is dropped only at the end, where CRLF line ends leave it.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<int> ParseComNumber(std::string_view value) {
    if (value.size() < 4 || value.size() > 6 || (value.substr(0, 3) != "COM")) {
        return std::nullopt;
    }
    int number = 0;
    for (const char ch : value.substr(3)) {
        if (ch < '0' || ch > '9') {
            return std::nullopt;
        }
        number = number * 10 + (ch - '0');
    }
    // A leading zero is refused even when the number fits: COM04 is turned down, COM4 gives 4.
    if (value[3] == '0' || number < kFirstComNumber || number > kLastComNumber) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::u16string> ParseAddress(std::string_view value) {
    const std::u16string address = Utf8ToUtf16(value);
    // Counts UTF-16 units, so a character outside the basic plane takes two. An empty address
    // passes.
    if (address.size() > kMaxAddressUnits) {
        return std::nullopt;
    }
    for (const char16_t unit : address) {
        // A newline would break the one-line format; U+FFFD is the usual trace of bytes that were
        // not valid UTF-8.
        if (unit < u' ' || unit == u'\x7f' || unit == u'\xfffd') {
            return std::nullopt;
        }
    }
    return address;
}

}  // namespace

std::filesystem::path OperatorSettingsPath() {
    const std::filesystem::path home = ConfigHome();
    if (home.empty()) {
        return {};
    }
    return home / "vellicor" / "settings.ini";
}

std::optional<OperatorChoices> ParseOperatorSettings(std::string_view text) {
    OperatorChoices choices;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line =
            Trim(text.substr(0, end == std::string_view::npos ? text.size() : end));
        // Takes the newline along with the line; a last line without one uses up the rest, which
        // ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || line.find('\0') != std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view key = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        if (key == "port") {
            const std::optional<int> number = ParseComNumber(value);
            if (!number) {
                return std::nullopt;
            }
            // A repeated key overrides the earlier one: port=COM3 followed by port=COM5 gives 5.
            choices.comNumber = *number;
        } else if (key == "address") {
            std::optional<std::u16string> address = ParseAddress(value);
            if (!address) {
                return std::nullopt;
            }
            choices.address = std::move(*address);
        }
    }
    return choices;
}

std::string FormatOperatorSettings(const OperatorChoices& choices) {
    std::string text = "# vellicor: the last chosen port and slave address\n";
    // Port 0 is left out, because port=COM0 would make the parser refuse the entire file, address
    // included.
    if (choices.comNumber != 0) {
        text += "port=COM" + std::to_string(choices.comNumber) + "\n";
    }
    text += "address=" + Utf16ToUtf8(choices.address) + "\n";
    return text;
}

OperatorChoices OperatorSettingsFile::Load(std::string* problem) {
    if (path_.empty()) {
        return {};
    }
    std::error_code error;
    if (!std::filesystem::exists(path_, error)) {
        return {};
    }
    std::ifstream in(path_, std::ios::binary);
    std::string text(kMaxFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // A file shorter than the buffer sets the end-of-file and fail bits together, which is normal
    // here. A failed open sets the fail bit alone, and the second test catches that.
    if (in.bad() || (!in.eof() && !in.good())) {
        *problem = "cannot read " + path_.string() + ": the port and address start empty";
        return {};
    }
    std::optional<OperatorChoices> choices;
    if (text.size() <= kMaxFileBytes) {
        choices = ParseOperatorSettings(text);
    }
    if (!choices) {
        *problem = path_.string() + " is damaged and is passed over: the port and address " +
                   "start empty, and the file is written anew when they are chosen";
        return {};
    }
    // Set only on success: after a missing or damaged file it stays empty, equals no choices and
    // so lets the first Save write.
    stored_ = *choices;
    return *choices;
}

std::string OperatorSettingsFile::Save(const OperatorChoices& wanted) {
    // What the file could not give back (an overlong or odd address) is not kept.
    OperatorChoices choices = wanted;
    // Tests the address after the same trip through UTF-8 that the file puts it through.
    if (!ParseAddress(Utf16ToUtf8(choices.address))) {
        choices.address.clear();
    }
    if (path_.empty() || stored_ == choices) {
        return {};
    }
    std::error_code error;
    std::filesystem::create_directories(path_.parent_path(), error);
    std::filesystem::path aside = path_;
    // Kept beside the target, so the rename stays in one folder.
    aside += ".new";
    std::string reason;
    if (error) {
        reason = error.message();
    } else {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        const std::string text = FormatOperatorSettings(choices);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing flushes the buffer, so a full disk may show only now; the stream is therefore
        // tested afterwards.
        out.close();
        if (!out) {
            reason = "cannot write " + aside.string();
        } else {
            std::filesystem::rename(aside, path_, error);
            if (error) {
                reason = error.message();
            }
        }
    }
    if (!reason.empty()) {
        std::filesystem::remove(aside, error);
        // Stays silent if the previous write failed too. stored_ is untouched, so the next call
        // tries again even with the same choices.
        const bool told = failing_;
        failing_ = true;
        return told ? std::string()
                    : "cannot remember the port and address in " + path_.string() + " (" + reason +
                          ")";
    }
    failing_ = false;
    stored_ = choices;
    return {};
}

}  // namespace vellicor
