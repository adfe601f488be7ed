/*
 * Feeds argument lists to ParseSimOptions and inspects the variant it returns, which holds either
 * the settings or an error with a message. Accepted lists are checked field by field, for one
 * transmitter and for several. Refused lists form a table of parameters, each with a part of the
 * message it must produce. Parse takes arguments already separated, which an empty argument needs,
 * and ParseLine cuts up a line and hands it to Parse.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/SimOptions.h"

namespace vellicor::sim {
namespace {

using ::testing::HasSubstr;

std::variant<SimOptions, OptionError> Parse(std::vector<std::string_view> args) {
    return ParseSimOptions(args);
}

// Arguments separated by single blanks.
std::variant<SimOptions, OptionError> ParseLine(std::string_view line) {
    // The views point into the caller's text, so that text has to outlive the parsing; the callers
    // pass string literals.
    std::vector<std::string_view> args;
    for (std::size_t start = 0; start < line.size();) {
        // After the last blank find gives npos, and min turns that into the end of the line.
        // "--leak 2.5" yields "--leak" from 0 to 6, then "2.5" from 7 to 10, and start becomes 11,
        // which ends the loop. Two blanks in a row would yield an empty argument.
        const std::size_t end = std::min(line.find(' ', start), line.size());
        args.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return Parse(args);
}

TEST(SimOptionsTest, EveryOptionReachesTheTransmitterSettings) {
    // The line mixes both spellings of a value, "--temperature=256" and "--pressure 512", so both
    // forms are covered. 65535 is the largest value a register takes.
    const auto parsed = ParseLine(
        "--port 3 --dosdevices /x/dev --force --address 17 --pressure 512 --temperature=256 "
        "--density 100 --p20 65535 --drift --drift-amplitude 50 --drift-period 1000 --delay 20 "
        "--bad-crc --wrong-address 0 --exception 4 --split-after 3 --split-pause 200 --silent");
    // The message after the assertion is evaluated only when it fails. On success the variant
    // holds no OptionError, and std::get would throw.
    ASSERT_TRUE(std::holds_alternative<SimOptions>(parsed))
        << std::get<OptionError>(parsed).message;
    const SimOptions& o = std::get<SimOptions>(parsed);
    EXPECT_EQ(o.comNumber, 3);
    EXPECT_EQ(o.dosdevices, "/x/dev");
    EXPECT_TRUE(o.force);
    const TransmitterConfig& t = o.transmitter;
    EXPECT_EQ(t.address, 17);
    // The registers stand in the order pressure, temperature, density, P20, whatever the order of
    // the options.
    EXPECT_EQ(t.inputRegisters, (std::array<std::uint16_t, 4>{512, 256, 100, 65535}));
    EXPECT_TRUE(t.drift.enabled);
    EXPECT_EQ(t.drift.amplitude, 50);
    EXPECT_EQ(t.drift.period, 1000ms);
    EXPECT_EQ(t.replyDelay, 20ms);
    EXPECT_TRUE(t.faults.badCrc);
    // Zero is accepted as a wrong reply address, although --address refuses it.
    EXPECT_EQ(t.faults.replyAddress, 0);
    EXPECT_EQ(t.faults.exceptionCode, 4);
    EXPECT_EQ(t.faults.splitAfter, 3u);
    EXPECT_EQ(t.faults.splitPause, 200ms);
    EXPECT_TRUE(t.faults.silent);
}

TEST(SimOptionsTest, LeakTakesADecimalPercentagePerDay) {
    // If the option were refused, std::get would throw and so fail the test.
    EXPECT_DOUBLE_EQ(std::get<SimOptions>(ParseLine("--leak 2.5")).transmitter.leak.percentPerDay,
                     2.5);
    EXPECT_DOUBLE_EQ(std::get<SimOptions>(Parse({})).transmitter.leak.percentPerDay, 0.0);
}

TEST(SimOptionsTest, NoOptionsGiveAHealthyTransmitterOnCom1) {
    const SimOptions o = std::get<SimOptions>(Parse({}));
    EXPECT_EQ(o.comNumber, 1);
    EXPECT_FALSE(o.dosdevices);
    EXPECT_EQ(o.transmitter.address, 1);
    EXPECT_FALSE(o.transmitter.faults.silent || o.transmitter.faults.badCrc ||
                 o.transmitter.faults.replyAddress || o.transmitter.faults.exceptionCode ||
                 o.transmitter.faults.splitAfter || o.transmitter.drift.enabled);
    // --split-after alone brings its own pause of 1500 ms; the reverse, a pause without a split,
    // is refused in the table below.
    EXPECT_EQ(std::get<SimOptions>(Parse({"--split-after", "4"})).transmitter.faults.splitPause,
              1500ms);
}

TEST(SimOptionsTest, SeveralAddressesEachWithItsOwnValuesAndLeak) {
    // A value may carry an address and a colon: "3:0.5" sets the leak of address 3 alone, and "1:"
    // with nothing after it switches a flag on for address 1. Without a prefix, as with --drift,
    // the option goes to each listed address.
    const auto parsed =
        ParseLine("--address 1,2,3 --drift --leak 3:0.5 --density 2:3700 --bad-crc=1:");
    ASSERT_TRUE(std::holds_alternative<SimOptions>(parsed));
    const auto& t = std::get<SimOptions>(parsed).transmitters;
    // This has to stop the test on a wrong size, since the lines below index the vector up to 2.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].address, 1);
    EXPECT_EQ(t[1].address, 2);
    EXPECT_EQ(t[2].address, 3);
    // Each starts a little above the one before, unless told otherwise.
    EXPECT_EQ(t[0].inputRegisters[kDensityRegister], 3850);
    EXPECT_EQ(t[1].inputRegisters[kDensityRegister], 3700);
    // The third stays 50 above the first, so the 3700 given to the second does not shift the ones
    // after it.
    EXPECT_EQ(t[2].inputRegisters[kDensityRegister], 3900);
    EXPECT_EQ(t[2].inputRegisters[kPressureRegister], 6100);
    EXPECT_EQ(t[0].leak.percentPerDay, 0);
    EXPECT_EQ(t[2].leak.percentPerDay, 0.5);
    EXPECT_TRUE(t[0].drift.enabled && t[1].drift.enabled && t[2].drift.enabled);
    EXPECT_TRUE(t[0].faults.badCrc);
    EXPECT_FALSE(t[1].faults.badCrc);
    // The single transmitter field agrees with the first address of the list.
    EXPECT_EQ(std::get<SimOptions>(parsed).transmitter.address, 1);
}

struct BadCase {
    const char* name;
    std::vector<std::string_view> args;
    const char* message;
};

// GoogleTest finds this by argument type and prints the case by its name instead of dumping its
// bytes.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class BadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, AreRefusedWithAReason) {
    const auto parsed = Parse(GetParam().args);
    ASSERT_TRUE(std::holds_alternative<OptionError>(parsed));
    const std::string& message = std::get<OptionError>(parsed).message;
    EXPECT_THAT(message, HasSubstr(GetParam().message));
    // The program reports a refusal as one line on standard error, so the message must not bring a
    // line break of its own.
    EXPECT_EQ(message.find('\n'), std::string::npos);
}

// The numeric limits are tried one step outside: 0 and 248 for addresses 1 to 247, 65536 for a
// register, 256 for a port. "7x" and "2%" show that the whole text must be a number, and "nan"
// that a text which floating-point parsers commonly accept is still refused.
INSTANTIATE_TEST_SUITE_P(
    SimOptionsTest, BadOptions,
    ::testing::Values(
        BadCase{
            "AddressZero", {"--address", "0"}, "--address needs an address from 1 to 247, not '0'"},
        BadCase{"Address248", {"--address", "248"}, "from 1 to 247, not '248'"},
        BadCase{"TrailingGarbage", {"--address", "7x"}, "not '7x'"},
        BadCase{"EmptyNumber", {"--address", ""}, "not ''"},
        BadCase{"MissingValue", {"--address"}, "--address needs a value"},
        BadCase{"RawTooLarge", {"--pressure", "65536"}, "from 0 to 65535"},
        BadCase{"NegativeDelay", {"--delay", "-1"}, "--delay needs milliseconds"},
        BadCase{"PortTooLarge", {"--port", "256"}, "from 1 to 255"},
        BadCase{"PauseWithoutSplit", {"--split-pause", "100"}, "--split-pause needs --split-after"},
        BadCase{"FlagWithValue", {"--silent=yes"}, "--silent takes no value"},
        BadCase{"EmptyDirectory", {"--dosdevices="}, "--dosdevices needs a directory"},
        BadCase{"UnknownOption", {"--bogus"}, "unknown option '--bogus'"},
        BadCase{"StrayArgument", {"com1"}, "unexpected argument 'com1'"},
        BadCase{"NegativeLeak", {"--leak", "-1"}, "--leak needs a percentage per day"},
        BadCase{"LeakNotANumber", {"--leak", "nan"}, "not 'nan'"},
        BadCase{"LeakWithUnit", {"--leak", "2%"}, "not '2%'"},
        BadCase{"AddressTwice", {"--address", "1,2,1"}, "--address lists 1 twice"},
        BadCase{"AddressListGap", {"--address", "1,,2"}, "not '1,,2'"},
        BadCase{"OptionForAnotherAddress",
                {"--address", "1,2", "--leak", "3:1"},
                "address 3, which is not in --address"},
        BadCase{"BadAddressPrefix", {"--leak", "x:1"}, "'x' is not a slave address"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellicor::sim
