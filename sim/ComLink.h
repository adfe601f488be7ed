// The simulator's entry in the monitor's devices directory: a symlink comN to its pty.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vellicor::sim {

// The environment values the devices directory depends on; null or empty means unset.
struct DevicesEnvironment {
    const char* vellicorDosdevices = nullptr;
    const char* xdgConfigHome = nullptr;
    const char* home = nullptr;
};

DevicesEnvironment CurrentDevicesEnvironment();

// --dosdevices if given, else $VELLICOR_DOSDEVICES, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/vellicor/dosdevices. Throws std::runtime_error when none of
// these is set.
std::filesystem::path ResolveDevicesDirectory(const std::optional<std::string>& option,
                                              const DevicesEnvironment& env);

class ComLink {
  public:
    // Creates `directory` if missing and links directory/com<comNumber> to `target`. A stale link
    // (to nothing, or to `target` already) is replaced; a link to a live device only with
    // `force`; anything that is not a symlink never. Throws std::runtime_error with the reason.
    ComLink(const std::filesystem::path& directory, int comNumber,
            const std::filesystem::path& target, bool force);
    // Removes the link, unless someone has replaced it since.
    ~ComLink();

    ComLink(const ComLink&) = delete;
    ComLink& operator=(const ComLink&) = delete;

    const std::filesystem::path& Path() const { return link_; }

  private:
    std::filesystem::path link_;
    std::filesystem::path target_;
};

}  // namespace vellicor::sim
