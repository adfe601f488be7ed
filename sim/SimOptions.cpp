/*
 * Turns the command line into simulator options, or into one error text for the user. Arguments
 * are read from left to right, and the first error ends the reading. Settings of the line are
 * stored at once, while settings of transmitters are kept as functions, because the address list
 * they refer to may come later on the command line. After the last argument, one configuration per
 * address is built from defaults, small offsets by place and the matching functions in the order
 * given.
 */
#include "sim/SimOptions.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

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
  --address A[,B...]   slave addresses, 1 to 247 (default 1): one transmitter each on the
                       same line; the second and later ones start a little above the first
                       (+50 raw pressure and P20, +20 temperature, +25 density per place)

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

  A value option written A:VALUE (e.g. --leak 3:0.5, --density 2:3700, --drift=2:) sets it for
  the transmitter at address A only; otherwise for all of them.

  -h, --help           show this text and exit

Stops on SIGINT or SIGTERM, removing its link. Exit status: 0 after a signal, 1 on a failure
to set up the line, 2 on a bad option.
)";

// Reads the value of one option at a time. The main loop sets name and clears inlineValue and only
// before each option; error stays set once a read fails and stops that loop.
struct Parser {
    std::span<const std::string_view> args;
    // Index of the first argument not yet consumed; reading a separate value moves it on.
    std::size_t next = 0;
    std::string name;
    // Set for the --name=value spelling and possibly empty: "--pressure=" has an empty value, not
    // a missing one, so the next argument is left alone.
    std::optional<std::string_view> inlineValue;
    std::optional<std::string> error;

    // The value of the current option, from "--name=value" or the next argument, without an
    // "A:" address prefix (which goes to `only`).
    std::optional<std::string_view> Value() {
        std::string_view text;
        if (inlineValue) {
            text = *inlineValue;
        } else if (next >= args.size()) {
            error = name + " needs a value";
            return std::nullopt;
        } else {
            // Taken as it stands, even with a leading dash: "--pressure -5" fails the range check
            // with a clear message instead of being read as two options.
            text = args[next++];
        }
        if (const auto colon = text.find(':'); colon != std::string_view::npos) {
            int address = 0;
            // The digits must run right up to the colon, so "3x:5" is refused, as is ":5". With
            // "3:0.5", only becomes 3 and the text returned is "0.5".
            const auto [ptr, ec] = std::from_chars(text.data(), text.data() + colon, address);
            if (ec != std::errc() || ptr != text.data() + colon || address < kLowestSlaveAddress ||
                address > kHighestSlaveAddress) {
                error =
                    name + ": '" + std::string(text.substr(0, colon)) + "' is not a slave address";
                return std::nullopt;
            }
            only = static_cast<std::uint8_t>(address);
            text = text.substr(colon + 1);
        }
        return text;
    }

    std::uint8_t only = 0;  // the address the option is for; 0: all

    // Returns a value or sets error, never both. from_chars stops at the first character it cannot
    // use, so the end check refuses "12x"; a leading plus sign or blank fails too, and a number
    // too large for 64 bits is reported through ec.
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

    // Works like Number, but also takes fractions and exponents such as "1e3". Infinity can be
    // parsed but fails the upper limit.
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
            // %g keeps the limits short: 100000 prints as "100000", where std::to_string would add
            // six decimals.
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

namespace {

// "1,2,3": distinct slave addresses; the reason when the text is not such a list.
std::optional<std::string> ParseAddressList(std::string_view text,
                                            std::vector<std::uint8_t>& addresses) {
    // Kept for the messages, because text is cut down item by item.
    const std::string whole(text);
    // Drops the default address, and also makes a repeated --address replace the earlier list
    // instead of adding to it.
    addresses.clear();
    while (true) {
        const auto comma = text.find(',');
        // Without a comma, the npos length takes all the text that is left.
        const std::string_view item = text.substr(0, comma);
        int value = 0;
        const auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
        // An empty item is refused, so "1,,2" fails, and so does "1,": after its comma an empty
        // text is left for the next round.
        if (item.empty() || ec != std::errc() || ptr != item.data() + item.size() ||
            value < kLowestSlaveAddress || value > kHighestSlaveAddress) {
            return "--address needs an address from 1 to 247, not '" + whole + "'";
        }
        // Two transmitters at one address would both take the same request as theirs.
        if (std::find(addresses.begin(), addresses.end(), value) != addresses.end()) {
            return "--address lists " + std::to_string(value) + " twice";
        }
        addresses.push_back(static_cast<std::uint8_t>(value));
        if (comma == std::string_view::npos) {
            return std::nullopt;
        }
        text = text.substr(comma + 1);
    }
}

}  // namespace

namespace {

// Each transmitter option becomes an edit of the settings, for all transmitters or, with an
// "A:" prefix, for one; they are applied in order once the addresses are known.
using Edit = std::function<void(TransmitterConfig&)>;

// Gathers what the options say until Build can use it. Holding edits back lets "--leak 3:0.5"
// stand before "--address 1,3".
struct ParseState {
    Parser p;
    SimOptions options;
    // Gives one transmitter at address 1 when --address is not used.
    std::vector<std::uint8_t> addresses{1};
    // The first member is the address an edit is for, or 0 for all; the order is that of the
    // command line.
    std::vector<std::pair<std::uint8_t, Edit>> edits;
    // These two record that an option was present, whatever its value, for the check that a pause
    // comes with a split point.
    bool splitPauseGiven = false;
    bool splitAfterGiven = false;

    // Uses p.only as it is now, so the option's value must have been read before this call.
    void Add(Edit e) { edits.emplace_back(p.only, std::move(e)); }

    // A flag takes no value, or only "A:" to name its transmitter.
    void Flag(Edit e) {
        if (p.inlineValue) {
            const std::string_view v = *p.inlineValue;
            // The tests run in this order on purpose: Value is called only for text that ends in a
            // colon. "--drift=2:" passes and sets only to 2, "--drift=yes" fails for want of the
            // colon, and a bad address such as "x:" keeps the message that Value has already set.
            if (v.empty() || v.back() != ':' || !p.Value() || p.error) {
                if (!p.error) {
                    p.error = p.name + " takes no value";
                }
                return;
            }
        }
        Add(std::move(e));
    }

    template <typename T, typename Apply>
    void Number(std::int64_t lowest, std::int64_t highest, std::string_view what, Apply apply) {
        // The limits must fit T, because the cast below does not check them again.
        if (const auto v = p.Number(lowest, highest, what)) {
            const auto value = static_cast<T>(*v);
            // Captured by copy: the edit runs in Build, long after this call has returned.
            Add([value, apply](TransmitterConfig& c) { apply(c, value); });
        }
    }

    void Raw(std::size_t reg) {
        Number<std::uint16_t>(
            0, 65535, "a raw register value",
            [reg](TransmitterConfig& c, std::uint16_t v) { c.inputRegisters[reg] = v; });
    }

    void Millis(std::int64_t lowest, std::int64_t highest, SimTime TransmitterConfig::*field) {
        Number<std::int64_t>(lowest, highest, "milliseconds",
                             [field](TransmitterConfig& c, std::int64_t v) {
                                 c.*field = std::chrono::milliseconds(v);
                             });
    }

    // The options of the line and the program; false when `arg` is none of them.
    bool LineOption(std::string_view arg) {
        const auto& args = p.args;
        // Flags for the program as a whole: they take no value at all, not even an "A:" prefix.
        if (arg == "-h" || arg == "--help" || arg == "--force") {
            if (p.inlineValue) {
                p.error = p.name + " takes no value";
            }
            (arg == "--force" ? options.force : options.help) = true;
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
        } else if (arg == "--address") {
            // Read without Value, because an "A:" prefix means nothing for the list itself; a
            // colon in it then fails as a bad number.
            const auto text = p.inlineValue          ? p.inlineValue
                              : p.next < args.size() ? std::optional(args[p.next++])
                                                     : std::nullopt;
            if (!text) {
                p.error = "--address needs a value";
            } else if (auto problem = ParseAddressList(*text, addresses)) {
                p.error = std::move(problem);
            }
        } else {
            return false;
        }
        // Also reached when the value was bad: the result says only that the name is known, and
        // p.error carries the failure.
        return true;
    }

    // The options of a transmitter's values and faults; false when `arg` is none of them.
    bool TransmitterOption(std::string_view arg) {
        if (arg == "--pressure") {
            Raw(kPressureRegister);
        } else if (arg == "--temperature") {
            Raw(kTemperatureRegister);
        } else if (arg == "--density") {
            Raw(kDensityRegister);
        } else if (arg == "--p20") {
            Raw(kP20Register);
        } else if (arg == "--drift") {
            Flag([](TransmitterConfig& c) { c.drift.enabled = true; });
        } else if (arg == "--drift-amplitude") {
            Number<std::int32_t>(0, 32767, "raw counts", [](TransmitterConfig& c, std::int32_t v) {
                c.drift.amplitude = v;
            });
        } else if (arg == "--drift-period") {
            // From one millisecond to one day: 24 * 60 * 60 * 1000 = 86,400,000.
            Number<std::int64_t>(1, 86'400'000, "milliseconds",
                                 [](TransmitterConfig& c, std::int64_t v) {
                                     c.drift.period = std::chrono::milliseconds(v);
                                 });
        } else if (arg == "--leak") {
            // The percentage may exceed 100, which empties the gas in less than a day: 200 takes
            // half a day.
            if (const auto v = p.Decimal(0, 100000, "a percentage per day")) {
                const double value = *v;
                Add([value](TransmitterConfig& c) { c.leak.percentPerDay = value; });
            }
        } else if (arg == "--delay") {
            Millis(0, 60000, &TransmitterConfig::replyDelay);
        } else if (arg == "--silent") {
            Flag([](TransmitterConfig& c) { c.faults.silent = true; });
        } else if (arg == "--bad-crc") {
            Flag([](TransmitterConfig& c) { c.faults.badCrc = true; });
        } else if (arg == "--wrong-address") {
            // The whole byte range is allowed, including 0 and 248 to 255, which --address
            // refuses.
            Number<std::uint8_t>(0, 255, "an address", [](TransmitterConfig& c, std::uint8_t v) {
                c.faults.replyAddress = v;
            });
        } else if (arg == "--exception") {
            Number<std::uint8_t>(
                1, 255, "an exception code",
                [](TransmitterConfig& c, std::uint8_t v) { c.faults.exceptionCode = v; });
        } else if (arg == "--split-after") {
            // Noted before the value is read; if that value is bad, p.error ends the parsing
            // anyway.
            splitAfterGiven = true;
            Number<std::size_t>(1, 255, "a byte count", [](TransmitterConfig& c, std::size_t v) {
                c.faults.splitAfter = v;
            });
        } else if (arg == "--split-pause") {
            splitPauseGiven = true;
            Number<std::int64_t>(0, 60000, "milliseconds",
                                 [](TransmitterConfig& c, std::int64_t v) {
                                     c.faults.splitPause = std::chrono::milliseconds(v);
                                 });
        } else {
            return false;
        }
        return true;
    }

    // One transmitter per address, the edits laid over the defaults in order.
    std::optional<std::string> Build() {
        // Checked for all edits before anything is built, so a stray prefix is reported instead of
        // having no effect: with "--address 1,3", the option "--leak 2:0.5" is an error.
        for (const auto& [address, e] : edits) {
            if (address != 0 &&
                std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
                return "an option is given for address " + std::to_string(address) +
                       ", which is not in --address";
            }
        }
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            TransmitterConfig config;
            // The default pause, set before the edits so that --split-pause can replace it.
            config.faults.splitPause = 1500ms;
            config.address = addresses[i];
            // Later transmitters differ a little, so a reader can tell them apart.
            const auto place = static_cast<std::uint16_t>(i);
            // The offsets grow with the place in the list, not with the address: the third
            // transmitter has place 2 and gets +100 pressure, +40 temperature, +50 density and
            // +100 P20. They come before the edits, so "--pressure 7000" gives exactly 7000 to
            // every transmitter.
            config.inputRegisters[kPressureRegister] += static_cast<std::uint16_t>(50 * place);
            config.inputRegisters[kTemperatureRegister] += static_cast<std::uint16_t>(20 * place);
            config.inputRegisters[kDensityRegister] += static_cast<std::uint16_t>(25 * place);
            config.inputRegisters[kP20Register] += static_cast<std::uint16_t>(50 * place);
            // A later edit wins over an earlier one. "--leak 1 --leak 3:0.5" leaves address 3 at
            // 0.5 and the others at 1, while the reverse order gives 1 to all.
            for (const auto& [address, e] : edits) {
                if (address == 0 || address == addresses[i]) {
                    e(config);
                }
            }
            options.transmitters.push_back(config);
        }
        // There is always a first one: the address list starts with one entry, and a list that
        // parses without error has at least one.
        options.transmitter = options.transmitters.front();
        return std::nullopt;
    }
};

}  // namespace

// Runs the option handlers over the arguments, then makes the checks that need the whole command
// line, and builds the transmitters last.
std::variant<SimOptions, OptionError> ParseSimOptions(std::span<const std::string_view> args) {
    ParseState state;
    Parser& p = state.p;
    p.args = args;
    while (p.next < args.size() && !p.error) {
        std::string_view arg = args[p.next++];
        // Both belong to a single option; left over, they would give the next one a value or an
        // address it does not have.
        p.inlineValue.reset();
        p.only = 0;
        if (arg.starts_with("--")) {
            // Splits at the first equals sign, so the value may contain more of them:
            // "--dosdevices=/a=b" names the directory "/a=b".
            if (const auto eq = arg.find('='); eq != std::string_view::npos) {
                p.inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        p.name = std::string(arg);
        // The second handler is asked only when the first does not know the name.
        if (state.LineOption(arg) || state.TransmitterOption(arg)) {
            continue;
        }
        if (arg.starts_with("-")) {
            p.error = "unknown option '" + std::string(arg) + "' (try --help)";
        } else {
            p.error = "unexpected argument '" + std::string(arg) + "' (try --help)";
        }
    }
    if (p.error) {
        return OptionError{*p.error};
    }
    // Checked after the loop because the two options may come in either order.
    if (state.splitPauseGiven && !state.splitAfterGiven) {
        return OptionError{"--split-pause needs --split-after"};
    }
    if (auto problem = state.Build()) {
        return OptionError{*problem};
    }
    return state.options;
}

}  // namespace vellicor::sim
