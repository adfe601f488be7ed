/*
 * Turns the argument list into one CommandLine record and supplies the usage, version and
 * start-command texts. ParseCommandLine walks the arguments once, left to right, and stops at the
 * first error, so a caller must look at the error text before relying on the other fields. Numbers
 * and port names go through small helpers that either accept a value in range or refuse it.
 * ReadStartCommands turns an accepted --read into control ids for the start script. Nothing here
 * opens a port or touches the window.
 */
#include "app/CommandLine.h"

#include <optional>

#include "platform/TextFunctions.h"
#include "resources/ControlIds.h"

#ifndef VELLICOR_VERSION
#define VELLICOR_VERSION "unknown"
#endif

namespace vellicor {
namespace {

constexpr std::string_view kUsage =
    R"(Usage: vellicor [OPTION]... [QT OPTION]...
Monitors a gas density transmitter, a Modbus RTU slave on an RS-485 line (9600 8N1): choose
the port, open it, type the slave address and start reading. The window is in Chinese.

  --port COMn        choose port COMn (1 to 255) in the port list
  --address N        type slave address N (1 to 247) into "Address:"
  --read             with --port and --address: open the port and start reading
  --data-dir [DIR]   work in DIR, created if missing, so the log RevData/No.1.txt goes there;
                     without DIR in ${XDG_DATA_HOME:-~/.local/share}/vellicor
                     (on Windows %LOCALAPPDATA%\Vellicor)
  -h, --help         show this text and exit
  --version          show the version and exit

Options with one dash go to Qt (e.g. -platform offscreen, -style fusion).
Without --port and --address the window starts with the port and address chosen last, kept in
${VELLICOR_CONFIG_HOME:-${XDG_CONFIG_HOME:-~/.config}}/vellicor/settings.ini (on Windows
%APPDATA%\vellicor\settings.ini); nothing is opened by itself.
The log RevData/No.1.txt is UTF-16LE: iconv -f UTF-16LE -t UTF-8 RevData/No.1.txt
Exit status: 0 when the window has been closed, 2 on a bad option.
)";

constexpr int kFirstComNumber = 1;
constexpr int kLastComNumber = 255;
constexpr int kFirstAddress = 1;
constexpr int kLastAddress = 247;

// Decimal digits only, within [low, high].
bool ParseNumber(std::string_view text, int low, int high, int* number) {
    // Three digits cover both upper limits and keep the sum below from overflowing. Leading zeros
    // pass: 007 reads as 7.
    if (text.empty() || text.size() > 3) {
        return false;
    }
    int value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') {
            return false;
        }
        value = value * 10 + (ch - '0');
    }
    if (value < low || value > high) {
        return false;
    }
    *number = value;
    return true;
}

bool StartsWithCom(std::string_view text) {
    if (text.size() < 3) {
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        // Clearing bit 0x20 folds ASCII lower case to upper, 'c' (0x63) to 'C' (0x43), so com4
        // passes like COM4.
        if ((text[i] & ~0x20) != "COM"[i]) {
            return false;
        }
    }
    return true;
}

std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('\'');
    quoted.append(text);
    quoted.push_back('\'');
    return quoted;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string_view> args) {
    CommandLine line;
    bool havePort = false;
    bool haveAddress = false;
    // The body advances the index too, when an option takes the argument after it.
    for (std::size_t i = 0; i < args.size() && line.error.empty(); ++i) {
        const std::string_view arg = args[i];
        std::string_view name = arg;
        std::optional<std::string_view> inlineValue;
        if (arg.starts_with("--")) {
            // Splits at the first equals sign, so --data-dir=a=b gives the value a=b.
            if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
                name = arg.substr(0, equals);
                inlineValue = arg.substr(equals + 1);
            }
        }
        // The value of an option that needs one: "--name=value" or the next argument.
        auto value = [&]() -> std::optional<std::string_view> {
            if (inlineValue) {
                return inlineValue;
            }
            // The next argument is taken whatever it looks like: in --port --read the value is
            // --read, which then fails the COM check.
            if (i + 1 < args.size()) {
                return args[++i];
            }
            line.error = std::string(name) + " needs a value (try --help)";
            return std::nullopt;
        };
        // A flag given a value, such as --help=x, matches none of the flag branches and ends as an
        // unknown option.
        const bool flag = !inlineValue;
        if ((name == "-h" || name == "--help") && flag) {
            line.help = true;
        } else if (name == "--version" && flag) {
            line.version = true;
        } else if (name == "--read" && flag) {
            line.read = true;
        } else if (name == "--data-dir") {
            line.dataDir = true;
            // DIR is optional, so a next argument with a leading dash is left for the following
            // pass; a directory named that way needs the = form.
            if (inlineValue) {
                line.dataDirPath = std::string(*inlineValue);
            } else if (i + 1 < args.size() && !args[i + 1].starts_with("-")) {
                line.dataDirPath = std::string(args[++i]);
            }
            // An empty path stands for the default directory, so an explicit but empty value is
            // refused rather than mistaken for it.
            if (inlineValue && line.dataDirPath.empty()) {
                line.error = "--data-dir= needs a directory (try --help)";
            }
        } else if (name == "--port") {
            const std::optional<std::string_view> port = value();
            if (!port) {
                break;
            }
            int number = 0;
            if (!StartsWithCom(*port) ||
                !ParseNumber(port->substr(3), kFirstComNumber, kLastComNumber, &number)) {
                line.error = "--port wants a port from COM1 to COM255, not " + Quoted(*port);
                break;
            }
            line.choices.comNumber = number;
            havePort = true;
        } else if (name == "--address") {
            const std::optional<std::string_view> address = value();
            if (!address) {
                break;
            }
            int number = 0;
            if (!ParseNumber(*address, kFirstAddress, kLastAddress, &number)) {
                line.error =
                    "--address wants a slave address from 1 to 247, not " + Quoted(*address);
                break;
            }
            // Made from the number, not the typed text, so 012 becomes 12 in the field.
            line.choices.address = Utf8ToUtf16(std::to_string(number));
            haveAddress = true;
        } else if (arg.starts_with("--")) {
            line.error = "unknown option " + Quoted(arg) + " (try --help)";
        } else if (arg.starts_with("-") && arg.size() > 1) {
            // Qt's own options; a value follows some of them (-platform offscreen).
            line.qtArguments.push_back(i);
            // Which Qt options take a value is not known here, so a following word without a dash
            // goes along with the option.
            if (i + 1 < args.size() && !args[i + 1].starts_with("-")) {
                line.qtArguments.push_back(++i);
            }
        } else {
            line.error = "unexpected argument " + Quoted(arg) + " (try --help)";
        }
    }
    // Checked after the walk, so --read may stand before or after the two options it needs.
    if (line.error.empty() && line.read && !(havePort && haveAddress)) {
        line.error = "--read needs --port and --address";
    }
    return line;
}

std::string_view CommandLineUsage() {
    return kUsage;
}

std::string VersionText() {
    return std::string("vellicor ") + VELLICOR_VERSION + "\n";
}

std::string ReadStartCommands(const CommandLine& line) {
    if (!line.read) {
        return {};
    }
    // Bare ids count as clicks in the start script, carried out in this order: the port has to be
    // open before reading starts.
    return std::to_string(IDC_OPEN_PORT) + "," + std::to_string(IDC_READ_DATA);
}

}  // namespace vellicor
