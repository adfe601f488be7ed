// The real vellicor-sim on its pseudo-terminal, and mbpoll, an independent Modbus master, on the
// far end of the link.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"

namespace vellicor::sim {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::TempDirectory;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The longest a test waits for a child process. Reaching it counts as a failure, so a hung program
// cannot stall the run.
constexpr auto kDeadline = 10s;

class SimProgram : public ::testing::Test {
  protected:
    // Starts the simulator on com1 of the temporary devices directory and waits until it is
    // ready. Returns its pty slave.
    std::string Start(std::vector<std::string> args) {
        // The directory goes in front of the test's own arguments, so the simulator never touches
        // the user's real devices directory.
        args.insert(args.begin(), {"--dosdevices", devices.string()});
        sim = std::make_unique<ChildProcess>(VELLICOR_SIM_BINARY, args);
        const auto ready = sim->WaitForLine("vellicor-sim: COM1 -> ", kDeadline);
        // ADD_FAILURE records the failure and goes on. The ASSERT macros cannot be used here,
        // because they return without a value and this function returns a string.
        if (!ready) {
            ADD_FAILURE() << "no ready line; stderr: " << sim->Err();
            return {};
        }
        std::smatch m;
        const std::regex form(R"(vellicor-sim: COM1 -> (/dev/pts/\d+) \(link (.+)\), address \d+)");
        // Group 1 is the pty slave and group 2 the link path. The next two checks compare both
        // with the link on disk, which must exist by the time the ready line is out.
        EXPECT_TRUE(std::regex_match(*ready, m, form)) << *ready;
        EXPECT_EQ(fs::path(m[2].str()), link);
        EXPECT_EQ(fs::read_symlink(link), fs::path(m[1].str()));
        return m[1].str();
    }

    struct Poll {
        int status;
        std::map<int, long> values;  // reference -> value, as mbpoll prints them
        std::string output;
    };

    // One mbpoll run against the link, PDU (0-based) register numbers; values to write follow
    // the device.
    Poll Mbpoll(std::vector<std::string> args, const char* timeout = "1",
                std::vector<std::string> writeValues = {}) {
        // The line settings are 9600 baud without parity. "-0" makes register numbers start at 0,
        // and "-1" makes mbpoll ask once and exit instead of polling on until the deadline. "-o"
        // is the reply timeout in seconds.
        std::vector<std::string> all{"-m",   "rtu", "-b", "9600", "-P",
                                     "none", "-0",  "-1", "-o",   timeout};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back(link.string());
        all.insert(all.end(), writeValues.begin(), writeValues.end());
        ChildProcess mbpoll(VELLICOR_MBPOLL_BINARY, all);
        const auto status = mbpoll.Wait(kDeadline);
        EXPECT_TRUE(status) << "mbpoll did not finish";
        // A run that did not finish gets status -1, which no test takes for success. Both streams
        // are joined, so an error text shows up in the failure message too.
        Poll poll{status.value_or(-1), {}, mbpoll.Out() + mbpoll.Err()};
        // A line such as "[26112]: 17" becomes the entry 26112 -> 17. If nothing matches, the map
        // stays empty, which is how a poll without an answer is recognised.
        const std::regex value(R"(\[(\d+)\]:\s+(-?\d+))");
        for (std::sregex_iterator it(poll.output.begin(), poll.output.end(), value), end; it != end;
             ++it) {
            poll.values[std::stoi((*it)[1])] = std::stol((*it)[2]);
        }
        return poll;
    }

    TempDirectory temp;
    fs::path devices = temp.Path() / "dosdevices";
    fs::path link = devices / "com1";
    // Declared after temp, so it is destroyed first and the process object is gone before its
    // directory is removed.
    std::unique_ptr<ChildProcess> sim;
};

class StopSignal : public SimProgram, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignal, RemovesTheLinkAndExitsZero) {
    Start({});
    // The link has to be there before the signal, or its absence afterwards would prove nothing.
    ASSERT_TRUE(fs::is_symlink(link));
    sim->Signal(GetParam());
    // Zero means the program caught the signal and ended in order; a process killed by it would
    // not report 0, and a missed deadline gives no status at all.
    EXPECT_EQ(sim->Wait(kDeadline), 0) << sim->Err();
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

// sigabbrev_np turns SIGTERM into "TERM", which becomes the end of the test's name.
INSTANTIATE_TEST_SUITE_P(SimProgram, StopSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return sigabbrev_np(info.param); });

class BadOption : public SimProgram,
                  public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(BadOption, ExitsTwoWithOneLineOnStderr) {
    // Start is not used here because it waits for a ready line, which a refused option never
    // produces.
    std::vector<std::string> args{"--dosdevices", devices.string()};
    args.insert(args.end(), GetParam().begin(), GetParam().end());
    ChildProcess bad(VELLICOR_SIM_BINARY, args);
    EXPECT_EQ(bad.Wait(kDeadline), 2);
    EXPECT_THAT(bad.Err(), StartsWith("vellicor-sim: error: "));
    // The first line break must be the last character, hence exactly one line. With empty output
    // both sides would equal npos, so the prefix check above is what rules that out.
    EXPECT_EQ(bad.Err().find('\n'), bad.Err().size() - 1);
    // Options are checked before anything is created on disk.
    EXPECT_FALSE(fs::exists(devices));
}

INSTANTIATE_TEST_SUITE_P(SimProgram, BadOption,
                         ::testing::Values(std::vector<std::string>{"--address", "300"},
                                           std::vector<std::string>{"--no-such-option"}),
                         [](const auto& info) { return info.index == 0 ? "Range" : "Unknown"; });

TEST_F(SimProgram, HelpListsTheOptionsAndExitsZero) {
    ChildProcess help(VELLICOR_SIM_BINARY, {"--help"});
    EXPECT_EQ(help.Wait(kDeadline), 0);
    EXPECT_THAT(help.Out(), HasSubstr("--split-after N"));
}

TEST_F(SimProgram, MbpollReadsTheFourInputRegisters) {
    Start({"--pressure", "512", "--temperature", "256", "--density", "100", "--p20", "999"});
    // Type 3 reads input registers, which is function 04 on the line; type 4 in the tests below
    // means holding registers.
    const Poll poll = Mbpoll({"-a", "1", "-t", "3", "-r", "0", "-c", "4"});
    EXPECT_EQ(poll.status, 0) << poll.output;
    EXPECT_EQ(poll.values, (std::map<int, long>{{0, 512}, {1, 256}, {2, 100}, {3, 999}}))
        << poll.output;
    // The log shows the request as received: address 01, function 04, start 0000, count 0004, then
    // the CRC with its low byte first.
    EXPECT_TRUE(sim->WaitForLine("RX 01 04 00 00 00 04 F1 C9", kDeadline)) << sim->Out();
}

TEST_F(SimProgram, MbpollReadsTheAddressRegister) {
    Start({"--address", "17"});
    // 26112 is 0x6600, seen as "66 00" in the frames.
    const Poll poll = Mbpoll({"-a", "17", "-t", "4", "-r", "26112", "-c", "1"});
    EXPECT_EQ(poll.status, 0) << poll.output;
    EXPECT_EQ(poll.values, (std::map<int, long>{{26112, 17}})) << poll.output;
}

TEST_F(SimProgram, MbpollChangesTheAddress) {
    Start({});
    // Without "-c" and with a value after the device, mbpoll writes: function 06, register 6600,
    // value 0002.
    const Poll write = Mbpoll({"-a", "1", "-t", "4", "-r", "26112"}, "1", {"2"});
    EXPECT_EQ(write.status, 0) << write.output;
    EXPECT_THAT(write.output, HasSubstr("Written 1 references"));
    EXPECT_TRUE(sim->WaitForLine("RX 01 06 66 00 00 02 16 83", kDeadline)) << sim->Out();
    EXPECT_TRUE(sim->WaitForLine("vellicor-sim: address now 2", kDeadline)) << sim->Out();

    const Poll atNew = Mbpoll({"-a", "2", "-t", "4", "-r", "26112", "-c", "1"});
    EXPECT_EQ(atNew.values, (std::map<int, long>{{26112, 2}})) << atNew.output;
    // No answer is expected at the old address, so a timeout of 0.3 s keeps the test short.
    const Poll atOld = Mbpoll({"-a", "1", "-t", "4", "-r", "26112", "-c", "1"}, "0.3");
    EXPECT_NE(atOld.status, 0) << atOld.output;
    EXPECT_TRUE(atOld.values.empty()) << atOld.output;
}

}  // namespace
}  // namespace vellicor::sim
