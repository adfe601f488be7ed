// The program's options, read before Qt starts.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"

namespace {

using vellicor::CommandLine;
using vellicor::ParseCommandLine;

// Takes a vector so that a test can pass a braced list. The views point at string literals, which
// outlive the result. The program's own name is not in the list, so index 0 is the first option.
CommandLine Parse(std::vector<std::string_view> args) {
    return ParseCommandLine(args);
}

TEST(CommandLine, ReadsTheProgramsOptionsAndLeavesQtItsOwn) {
    const CommandLine line = Parse({"-platform", "offscreen", "--port", "com12", "--address=7",
                                    "--read", "--data-dir", "/srv/log", "-reverse"});
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.choices.comNumber, 12);
    EXPECT_EQ(line.choices.address, u"7");
    EXPECT_TRUE(line.read);
    EXPECT_TRUE(line.dataDir);
    EXPECT_EQ(line.dataDirPath, "/srv/log");
    // These are positions in the argument list, not texts: "-platform" is 0, its value "offscreen"
    // 1 and "-reverse" 8. Positions 2 to 7 hold the program's options and their values.
    EXPECT_EQ(line.qtArguments, (std::vector<std::size_t>{0, 1, 8}));
    // 1005 opens the port and 1003 reads. The order matters, because the read button is disabled
    // until a port is open.
    EXPECT_EQ(vellicor::ReadStartCommands(line), "1005,1003");

    // An option follows "--data-dir", so it is not taken as the path: the flag is set and the path
    // stays empty. "--data-dir=" with nothing behind it is an error instead, as the table below
    // shows.
    const CommandLine bare = Parse({"--data-dir", "--port=COM255", "--address", "247"});
    EXPECT_EQ(bare.error, "");
    EXPECT_TRUE(bare.dataDir);
    EXPECT_EQ(bare.dataDirPath, "");
    EXPECT_FALSE(bare.read);
    EXPECT_EQ(vellicor::ReadStartCommands(bare), "");
    EXPECT_TRUE(Parse({"-h"}).help);
    EXPECT_TRUE(Parse({"--version"}).version);
}

TEST(CommandLine, ABadOptionIsOneClearLine) {
    // The numeric cases lie just outside the limits: 0 and 256 for the port, 0 and 248 for the
    // address. "COM1x" and "1,1005" begin with a valid number, so they show that the whole value
    // has to match.
    const struct {
        std::vector<std::string_view> args;
        std::string error;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus' (try --help)"},
        {{"--help=yes"}, "unknown option '--help=yes' (try --help)"},
        {{"stray"}, "unexpected argument 'stray' (try --help)"},
        {{"--port"}, "--port needs a value (try --help)"},
        {{"--port", "COM0"}, "--port wants a port from COM1 to COM255, not 'COM0'"},
        {{"--port", "COM256"}, "--port wants a port from COM1 to COM255, not 'COM256'"},
        {{"--port", "/dev/ttyS0"}, "--port wants a port from COM1 to COM255, not '/dev/ttyS0'"},
        {{"--port", "COM1x"}, "--port wants a port from COM1 to COM255, not 'COM1x'"},
        {{"--address", "0"}, "--address wants a slave address from 1 to 247, not '0'"},
        {{"--address", "248"}, "--address wants a slave address from 1 to 247, not '248'"},
        {{"--address", "-1"}, "--address wants a slave address from 1 to 247, not '-1'"},
        {{"--address", "1,1005"}, "--address wants a slave address from 1 to 247, not '1,1005'"},
        {{"--data-dir="}, "--data-dir= needs a directory (try --help)"},
        {{"--read", "--port", "COM1"}, "--read needs --port and --address"},
        {{"--read", "--address", "1"}, "--read needs --port and --address"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Parse(c.args).error, c.error) << c.args[0];
    }
}

}  // namespace
