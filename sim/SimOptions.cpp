#include "sim/SimOptions.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace vellicor::sim {
namespace {

constexpr std::string_view kUsage =
    R"(Usage: vellicor-sim [OPTION]...
A simulated gas density transmitter: a Modbus RTU slave (9600 8N1) on a pseudo-terminal,
linked as comN into the monitor's devices directory. Prints one line per request and reply.

Line:
  --port N             link name comN, N from 1 to 255 (default 1)
  --dosdevices DIR     devices directory (default $VELLICOR_DOSDEVICES, else
                       ${XDG_CONFIG_HOME:-$HOME/.config}/vellicor/dosdevices); created if missing
  --force              replace a comN link that points to a live device
                       (a file that is not a link is never replaced)
  --address A          slave address, 1 to 247 (default 1)

Input registers, raw 16-bit values 0 to 65535 (above 32767 the monitor reads them as negative):
  --pressure RAW       register 0, shown as RAW/1000 Bara  (default 6000)
  --temperature RAW    register 1, shown as RAW/100 C      (default 2350)
  --density RAW        register 2, shown as RAW/100 Kg/m3  (default 3850)
  --p20 RAW            register 3, shown as RAW/1000 Bara  (default 5930)
  --drift              let all four values follow a slow triangle wave
  --drift-amplitude N  its height in raw counts, 0 to 32767 (default 200)
  --drift-period MS    its period in milliseconds (default 60000)
  --leak PERCENT_PER_DAY
                       let density and P20 fall by this percentage of their set values
                       per day from the start, down to 0 (a decimal number, e.g. 0.5)

Timing and faults:
  --delay MS           reply delay after a request, 0 to 60000 ms (default 5)
  --silent             answer nothing (and change nothing)
  --bad-crc            send replies with a wrong CRC
  --wrong-address N    send replies from slave address N (0 to 255)
  --exception CODE     answer every request with this Modbus exception code (1 to 255)
  --split-after N      pause a reply after its first N bytes ...
  --split-pause MS     ... for MS milliseconds (default 1500)

  -h, --help           show this text and exit

Stops on SIGINT or SIGTERM, removing its link. Exit status: 0 after a signal, 1 on a failure
to set up the line, 2 on a bad option.
)";

struct Parser {
    std::span<const std::string_view> args;
    std::size_t next = 0;
    std::string name;
    std::optional<std::string_view> inlineValue;
    std::optional<std::string> error;

    // The value of the current option, from "--name=value" or the next argument.
    std::optional<std::string_view> Value() {
        if (inlineValue) {
            return inlineValue;
        }
        if (next >= args.size()) {
            error = name + " needs a value";
            return std::nullopt;
        }
        return args[next++];
    }

    std::optional<std::int64_t> Number(std::int64_t lowest, std::int64_t highest,
                                       std::string_view what) {
        const auto text = Value();
        if (!text) {
            return std::nullopt;
        }
        std::int64_t value = 0;
        const char* end = text->data() + text->size();
        const auto [ptr, ec] = std::from_chars(text->data(), end, value);
        if (text->empty() || ec != std::errc() || ptr != end || value < lowest || value > highest) {
            error = name + " needs " + std::string(what) + " from " + std::to_string(lowest) +
                    " to " + std::to_string(highest) + ", not '" + std::string(*text) + "'";
            return std::nullopt;
        }
        return value;
    }

    std::optional<double> Decimal(double lowest, double highest, std::string_view what) {
        const auto text = Value();
        if (!text) {
            return std::nullopt;
        }
        double value = 0;
        const char* end = text->data() + text->size();
        const auto [ptr, ec] = std::from_chars(text->data(), end, value);
        // Written so that NaN fails too.
        if (text->empty() || ec != std::errc() || ptr != end || !(value >= lowest) ||
            !(value <= highest)) {
            char range[64];
            std::snprintf(range, sizeof range, " from %g to %g, not '", lowest, highest);
            error = name + " needs " + std::string(what) + range + std::string(*text) + "'";
            return std::nullopt;
        }
        return value;
    }
};

}  // namespace

std::string_view SimUsage() {
    return kUsage;
}

std::variant<SimOptions, OptionError> ParseSimOptions(std::span<const std::string_view> args) {
    SimOptions options;
    TransmitterConfig& config = options.transmitter;
    Faults& faults = config.faults;
    bool splitPauseGiven = false;
    faults.splitPause = 1500ms;

    Parser p;
    p.args = args;
    while (p.next < args.size() && !p.error) {
        std::string_view arg = args[p.next++];
        p.inlineValue.reset();
        if (arg.starts_with("--")) {
            if (const auto eq = arg.find('='); eq != std::string_view::npos) {
                p.inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        p.name = std::string(arg);

        auto flag = [&](bool& target) {
            if (p.inlineValue) {
                p.error = p.name + " takes no value";
                return;
            }
            target = true;
        };
        auto raw = [&](std::size_t reg) {
            if (const auto v = p.Number(0, 65535, "a raw register value")) {
                config.inputRegisters[reg] = static_cast<std::uint16_t>(*v);
            }
        };
        auto millis = [&](SimTime& target, std::int64_t highest) {
            if (const auto v = p.Number(0, highest, "milliseconds")) {
                target = std::chrono::milliseconds(*v);
                return true;
            }
            return false;
        };

        if (arg == "-h" || arg == "--help") {
            flag(options.help);
        } else if (arg == "--port") {
            if (const auto v = p.Number(1, 255, "a COM number")) {
                options.comNumber = static_cast<int>(*v);
            }
        } else if (arg == "--dosdevices") {
            if (const auto v = p.Value()) {
                if (v->empty()) {
                    p.error = "--dosdevices needs a directory";
                } else {
                    options.dosdevices = std::string(*v);
                }
            }
        } else if (arg == "--force") {
            flag(options.force);
        } else if (arg == "--address") {
            if (const auto v = p.Number(kLowestSlaveAddress, kHighestSlaveAddress, "an address")) {
                config.address = static_cast<std::uint8_t>(*v);
            }
        } else if (arg == "--pressure") {
            raw(kPressureRegister);
        } else if (arg == "--temperature") {
            raw(kTemperatureRegister);
        } else if (arg == "--density") {
            raw(kDensityRegister);
        } else if (arg == "--p20") {
            raw(kP20Register);
        } else if (arg == "--drift") {
            flag(config.drift.enabled);
        } else if (arg == "--drift-amplitude") {
            if (const auto v = p.Number(0, 32767, "raw counts")) {
                config.drift.amplitude = static_cast<std::int32_t>(*v);
            }
        } else if (arg == "--drift-period") {
            if (const auto v = p.Number(1, 86'400'000, "milliseconds")) {
                config.drift.period = std::chrono::milliseconds(*v);
            }
        } else if (arg == "--leak") {
            if (const auto v = p.Decimal(0, 100000, "a percentage per day")) {
                config.leak.percentPerDay = *v;
            }
        } else if (arg == "--delay") {
            millis(config.replyDelay, 60000);
        } else if (arg == "--silent") {
            flag(faults.silent);
        } else if (arg == "--bad-crc") {
            flag(faults.badCrc);
        } else if (arg == "--wrong-address") {
            if (const auto v = p.Number(0, 255, "an address")) {
                faults.replyAddress = static_cast<std::uint8_t>(*v);
            }
        } else if (arg == "--exception") {
            if (const auto v = p.Number(1, 255, "an exception code")) {
                faults.exceptionCode = static_cast<std::uint8_t>(*v);
            }
        } else if (arg == "--split-after") {
            if (const auto v = p.Number(1, 255, "a byte count")) {
                faults.splitAfter = static_cast<std::size_t>(*v);
            }
        } else if (arg == "--split-pause") {
            splitPauseGiven = millis(faults.splitPause, 60000);
        } else if (arg.starts_with("-")) {
            p.error = "unknown option '" + std::string(arg) + "' (try --help)";
        } else {
            p.error = "unexpected argument '" + std::string(arg) + "' (try --help)";
        }
    }
    if (p.error) {
        return OptionError{*p.error};
    }
    if (splitPauseGiven && faults.splitAfter == 0) {
        return OptionError{"--split-pause needs --split-after"};
    }
    return options;
}

}  // namespace vellicor::sim
