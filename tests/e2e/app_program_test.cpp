// The real program vellicor on the offscreen platform: it starts with the ports of a temporary
// devices directory, shows and pictures its window, and ends with exit code 0 when its window is
// closed, also while a port is open and while it is reading from the simulator.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vellicor::test_support::ChildProcess;
using vellicor::test_support::TempDirectory;

// A pseudo-terminal linked as comN. A slave descriptor stays open so the master never sees EIO.
class PtyPort {
  public:
    PtyPort(const std::filesystem::path& devices, int comNumber) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            return;
        }
        slavePath_ = ptsname(master_);
        slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
        termios tio{};
        if (slave_ >= 0 && tcgetattr(slave_, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(slave_, TCSANOW, &tio);
        }
        link_ = devices / ("com" + std::to_string(comNumber));
        std::filesystem::create_symlink(slavePath_, link_);
    }
    ~PtyPort() {
        std::error_code ignored;
        std::filesystem::remove(link_, ignored);
        if (slave_ >= 0) {
            close(slave_);
        }
        if (master_ >= 0) {
            close(master_);
        }
    }
    bool Ok() const { return slave_ >= 0; }

    // True while another process holds the device for itself, as an opened port does.
    bool HeldByAnother() const {
        const int fd = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            return true;
        }
        const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        close(fd);
        return held;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::filesystem::path link_;
};

// Width and height from a PNG's header, or none when the file is no PNG.
std::optional<std::pair<int, int>> PngSize(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) {
        return std::nullopt;
    }
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::memcmp(header, signature, 8) != 0 || std::memcmp(header + 12, "IHDR", 4) != 0) {
        return std::nullopt;
    }
    auto be32 = [&](int at) {
        return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3];
    };
    return std::make_pair(be32(16), be32(20));
}

constexpr char kShown[] = "vellicor: main window shown";

class AppProgramTest : public ::testing::Test {
  protected:
    std::vector<std::string> Environment(const std::string& startCommands, int quitAfterMs) {
        std::vector<std::string> env = {
            "VELLICOR_DOSDEVICES=" + devices.Path().string(),
            // The port and address chosen stay with this run.
            "VELLICOR_CONFIG_HOME=" + work.Path().string(),
            "VELLICOR_ANNOUNCE_SHOWN=1",
            "VELLICOR_QUIT_AFTER_MS=" + std::to_string(quitAfterMs),
            "QT_QPA_PLATFORM=offscreen",
        };
        if (!startCommands.empty()) {
            env.push_back("VELLICOR_START_COMMANDS=" + startCommands);
        }
        return env;
    }

    TempDirectory devices{"vellicor-app-e2e"};
    // The program's working directory, where its communication log goes.
    TempDirectory work{"vellicor-app-e2e"};
};

TEST_F(AppProgramTest, StartsShowsItsWindowAndEndsWhenItIsClosed) {
    PtyPort com3(devices.Path(), 3);
    PtyPort com7(devices.Path(), 7);
    ASSERT_TRUE(com3.Ok() && com7.Ok());
    const std::filesystem::path png =
        std::filesystem::path(VELLICOR_BUILD_DIR) / "app_main_window.png";
    std::filesystem::remove(png);

    std::vector<std::string> env = Environment("", 2000);
    env.push_back("VELLICOR_SCREENSHOT=" + png.string());
    ChildProcess program(VELLICOR_PROGRAM_PATH, {}, {env, work.Path()});

    ASSERT_TRUE(program.WaitForLine(kShown, 15s)) << program.Out() << program.Err();
    // Listing the ports opens none of them.
    EXPECT_FALSE(com3.HeldByAnother());
    EXPECT_FALSE(com7.HeldByAnother());
    EXPECT_EQ(program.Wait(15s), std::optional<int>(0));

    // The template is 459 x 317 dialog units: several hundred pixels each way.
    const auto size = PngSize(png);
    ASSERT_TRUE(size.has_value()) << png;
    EXPECT_GT(size->first, 500);
    EXPECT_GT(size->second, 350);
}

// The first listed port is opened by the operator; the window is closed without closing it.
TEST_F(AppProgramTest, EndsWhenClosedWhileAPortIsOpen) {
    PtyPort com3(devices.Path(), 3);
    PtyPort com7(devices.Path(), 7);
    ASSERT_TRUE(com3.Ok() && com7.Ok());
    ChildProcess program(VELLICOR_PROGRAM_PATH, {}, {Environment("1005", 1500), work.Path()});

    ASSERT_TRUE(program.WaitForLine(kShown, 15s)) << program.Out() << program.Err();
    EXPECT_TRUE(com3.HeldByAnother());
    EXPECT_FALSE(com7.HeldByAnother());
    const auto shownAt = Clock::now();
    EXPECT_EQ(program.Wait(15s), std::optional<int>(0));
    EXPECT_LT(Clock::now() - shownAt, 5s);
    EXPECT_FALSE(com3.HeldByAnother());
}

// Closed while the simulator answers every few seconds: a port thread may be delivering a byte
// to the window as it goes.
TEST_F(AppProgramTest, EndsWhenClosedWhileReading) {
    // COM1, as in ./run demo.
    ChildProcess sim(VELLICOR_SIM_PATH, {"--port", "1", "--dosdevices", devices.Path().string()});
    ASSERT_TRUE(sim.WaitForLine("COM1 ->", 10s)) << sim.Out() << sim.Err();

    // The README's picture of the demo comes from here: two cycles read, values on the screen.
    const std::filesystem::path png =
        std::filesystem::path(VELLICOR_BUILD_DIR) / "demo_main_window.png";
    std::filesystem::remove(png);
    std::vector<std::string> env = Environment("1000=1,1005,1003", 6000);
    env.push_back("VELLICOR_SCREENSHOT=" + png.string());
    env.push_back("VELLICOR_SCREENSHOT_AFTER_MS=5600");
    ChildProcess program(VELLICOR_PROGRAM_PATH, {}, {env, work.Path()});
    ASSERT_TRUE(program.WaitForLine(kShown, 15s)) << program.Out() << program.Err();
    std::size_t seen = 0;
    EXPECT_TRUE(sim.WaitForLine("RX 01 04 00 00 00 04 F1 C9", 10s, &seen))
        << sim.Out() << sim.Err();
    EXPECT_TRUE(sim.WaitForLine("TX 01 04 08", 2s, &seen)) << sim.Out() << sim.Err();

    EXPECT_EQ(program.Wait(15s), std::optional<int>(0));
    EXPECT_TRUE(PngSize(png).has_value()) << png;
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(5s), std::optional<int>(0));
}

// The adapter pulled while reading and plugged in again: the simulator goes (its link with it)
// and a new one takes COM3 on another pseudo-terminal. Nobody touches the window or its box;
// the next request reaches the new simulator and is answered.
TEST_F(AppProgramTest, ReadsAgainAfterAReplugWithoutOperatorAction) {
    const std::vector<std::string> simArgs = {"--port", "3", "--dosdevices",
                                              devices.Path().string()};
    auto first = std::make_unique<ChildProcess>(VELLICOR_SIM_PATH, simArgs);
    ASSERT_TRUE(first->WaitForLine("COM3 ->", 10s)) << first->Out() << first->Err();
    ChildProcess program(VELLICOR_PROGRAM_PATH, {},
                         {Environment("1000=1,1005,1003", 8000), work.Path()});
    ASSERT_TRUE(program.WaitForLine(kShown, 15s)) << program.Out() << program.Err();
    ASSERT_TRUE(first->WaitForLine("TX 01 04 08", 10s)) << first->Out() << first->Err();
    // The cycle is over once its log block is written: the reply has been taken in, and the
    // next request follows 3 s later.
    const std::filesystem::path log = work.Path() / "RevData" / "No.1.txt";
    const auto logDeadline = Clock::now() + 5s;
    while (!std::filesystem::exists(log) && Clock::now() < logDeadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(std::filesystem::exists(log));

    first->Signal(SIGTERM);
    ASSERT_EQ(first->Wait(5s), std::optional<int>(0));
    first.reset();
    ChildProcess second(VELLICOR_SIM_PATH, simArgs);
    ASSERT_TRUE(second.WaitForLine("COM3 ->", 10s)) << second.Out() << second.Err();

    std::size_t seen = 0;
    EXPECT_TRUE(second.WaitForLine("RX 01 04 00 00 00 04 F1 C9", 7s, &seen))
        << second.Out() << second.Err() << program.Err();
    EXPECT_TRUE(second.WaitForLine("TX 01 04 08", 2s, &seen)) << second.Out() << second.Err();
    EXPECT_EQ(program.Wait(15s), std::optional<int>(0)) << program.Err();
    second.Signal(SIGTERM);
    EXPECT_EQ(second.Wait(5s), std::optional<int>(0));
}

}  // namespace
