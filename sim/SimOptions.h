// Command line of vellicor-sim.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/TransmitterConfig.h"

namespace vellicor::sim {

struct SimOptions {
    TransmitterConfig transmitter;  // the first (or only) transmitter
    // One per address of --address, in its order; the first is `transmitter`.
    std::vector<TransmitterConfig> transmitters;
    int comNumber = 1;                      // the link is com<comNumber>
    std::optional<std::string> dosdevices;  // none: from the environment
    bool force = false;                     // replace a link to a live device
    bool help = false;
};

struct OptionError {
    std::string message;  // one line, without the program name
};

// Arguments without the program name. Accepts "--name value" and "--name=value".
std::variant<SimOptions, OptionError> ParseSimOptions(std::span<const std::string_view> args);

std::string_view SimUsage();

}  // namespace vellicor::sim
