// The real program vellicor on the offscreen platform: it starts with the ports of a temporary
// devices directory, shows and pictures its window, and ends with exit code 0 when its window is
// closed, also while a port is open and while it is reading from the simulator.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class TempDir {
  public:
    TempDir() {
        std::string pattern = "/tmp/vellicor-app-e2e.XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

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

// A program with extra environment, its standard output read line by line. Every wait has a
// deadline; a child still running at the end is killed.
class Child {
  public:
    Child(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& extraEnv, const std::filesystem::path& workDir = {}) {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
                _exit(126);
            }
            for (const std::string& kv : extraEnv) {
                putenv(strdup(kv.c_str()));
            }
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        outFd_ = out[0];
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (outFd_ >= 0) {
            close(outFd_);
        }
    }

    // Waits for a line of standard output that contains `needle`; counts from `from` on.
    bool WaitForLine(const std::string& needle, std::chrono::milliseconds within,
                     std::size_t* from = nullptr) {
        const auto deadline = Clock::now() + within;
        std::size_t start = from != nullptr ? *from : 0;
        for (;;) {
            const std::size_t at = out_.find(needle, start);
            if (at != std::string::npos) {
                const std::size_t end = out_.find('\n', at);
                if (end != std::string::npos) {
                    if (from != nullptr) {
                        *from = end + 1;
                    }
                    return true;
                }
            }
            if (!Pump(deadline)) {
                return false;
            }
        }
    }

    // The exit code (128 + n after signal n), or none while it still runs at the deadline.
    std::optional<int> Wait(std::chrono::milliseconds within) {
        const auto deadline = Clock::now() + within;
        while (!status_) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (Clock::now() >= deadline) {
                break;
            }
            Pump(std::min(deadline, Clock::now() + 20ms));
        }
        return status_;
    }

    void Signal(int signal) { kill(pid_, signal); }
    const std::string& Out() const { return out_; }

  private:
    bool Pump(Clock::time_point until) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0 || outFd_ < 0) {
            return false;
        }
        pollfd fd{outFd_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            return Clock::now() < until;
        }
        char buffer[4096];
        const ssize_t n = read(outFd_, buffer, sizeof buffer);
        if (n <= 0) {
            close(outFd_);
            outFd_ = -1;
            return false;
        }
        out_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int outFd_ = -1;
    std::string out_;
    std::optional<int> status_;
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
            "VELLICOR_ANNOUNCE_SHOWN=1",
            "VELLICOR_QUIT_AFTER_MS=" + std::to_string(quitAfterMs),
            "QT_QPA_PLATFORM=offscreen",
        };
        if (!startCommands.empty()) {
            env.push_back("VELLICOR_START_COMMANDS=" + startCommands);
        }
        return env;
    }

    TempDir devices;
    TempDir work;  // the program's working directory, where its communication log goes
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
    Child program(VELLICOR_PROGRAM_PATH, {}, env, work.Path());

    ASSERT_TRUE(program.WaitForLine(kShown, 15s)) << program.Out();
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
    Child program(VELLICOR_PROGRAM_PATH, {}, Environment("1005", 1500), work.Path());

    ASSERT_TRUE(program.WaitForLine(kShown, 15s)) << program.Out();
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
    Child sim(VELLICOR_SIM_PATH, {"--port", "3", "--dosdevices", devices.Path().string()}, {});
    ASSERT_TRUE(sim.WaitForLine("COM3 ->", 10s)) << sim.Out();

    // The README's picture of the demo comes from here: two cycles read, values on the screen.
    const std::filesystem::path png =
        std::filesystem::path(VELLICOR_BUILD_DIR) / "demo_main_window.png";
    std::filesystem::remove(png);
    std::vector<std::string> env = Environment("1000=1,1005,1003", 6000);
    env.push_back("VELLICOR_SCREENSHOT=" + png.string());
    env.push_back("VELLICOR_SCREENSHOT_AFTER_MS=5600");
    Child program(VELLICOR_PROGRAM_PATH, {}, env, work.Path());
    ASSERT_TRUE(program.WaitForLine(kShown, 15s)) << program.Out();
    std::size_t seen = 0;
    EXPECT_TRUE(sim.WaitForLine("RX 01 04 00 00 00 04 F1 C9", 10s, &seen)) << sim.Out();
    EXPECT_TRUE(sim.WaitForLine("TX 01 04 08", 2s, &seen)) << sim.Out();

    EXPECT_EQ(program.Wait(15s), std::optional<int>(0));
    EXPECT_TRUE(PngSize(png).has_value()) << png;
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(5s), std::optional<int>(0));
}

}  // namespace
