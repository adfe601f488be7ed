// Figures of the serial port on a pseudo-terminal: the time from a byte written on the far end
// to the owner window's handler, the CPU an open, idle port uses, and the CPU its thread uses
// while it watches for its lost device to come back.
//
// The owner window lives on a window thread of its own that sleeps until a cross-thread message
// is queued, as the real backend's event loop does; the latency thus includes the hop to the
// window thread.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Backend.h"
#include "platform/CrossThread.h"
#include "platform/Wnd.h"
#include "serial/SerialPort.h"

namespace {

using Clock = std::chrono::steady_clock;

// Just enough of a backend for a window thread that wakes when a message is queued for it.
class WakingBackend final : public platform::Backend {
  public:
    std::thread::id UiThread() const override { return ui_; }
    void SetUiThread(std::thread::id id) { ui_ = id; }

    void CrossThreadCallQueued() override {
        {
            std::lock_guard guard(mutex_);
            queued_ = true;
        }
        wake_.notify_one();
    }
    // Sleeps until a call is queued or Stop, then serves.
    void Loop() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return queued_ || stopped_; });
                if (stopped_) {
                    return;
                }
                queued_ = false;
            }
            platform::ServeCrossThreadCalls();
        }
    }
    void Stop() {
        {
            std::lock_guard guard(mutex_);
            stopped_ = true;
        }
        wake_.notify_one();
    }

    void WindowCreated(platform::WindowNode&) override {}
    void WindowDestroying(platform::WindowNode&) override {}
    void NodeChanged(platform::WindowNode&, platform::NodeChange) override {}
    void ShowWindow(platform::WindowNode&) override {}
    void RunModalLoop(CDialog&) override {}
    void EndRequested(CDialog&) override {}
    bool IsIconic(const platform::WindowNode&) const override { return false; }
    void Painted(CWnd&, const CDC&) override {}
    void SetTimer(CWnd&, UINT_PTR, UINT) override {}
    bool KillTimer(CWnd&, UINT_PTR) override { return false; }
    void KillAllTimers(CWnd&) override {}
    int ShowMessageBox(CWnd*, const std::u16string&, const std::u16string&, UINT, bool) override {
        return IDOK;
    }
    std::int64_t NowMilliseconds() const override { return 0; }
    std::int64_t SteadyMilliseconds() const override { return 0; }

  private:
    std::thread::id ui_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool queued_ = false;
    bool stopped_ = false;
};

class TimingWindow : public CWnd {
  public:
    std::atomic<std::int64_t> handledAt{0};  // steady-clock nanoseconds of the last byte
    std::atomic<int> handled{0};

  protected:
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
        if (message == WM_PORT_BYTE_RECEIVED) {
            handledAt.store(Clock::now().time_since_epoch().count());
            handled.fetch_add(1);
        }
        return 0;
    }
};

// CPU seconds of the thread named `name`, from /proc; -1 when it is not found.
double ThreadCpuSeconds(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        if (taskName != name) {
            continue;
        }
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Fields after the ")" that closes the name: state is field 3, utime 14, stime 15.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i >= 14) {
                ticks += std::stod(field);
            }
        }
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return -1;
}

// Nanoseconds the thread named `name` has run, from /proc's schedstat; -1 when not found.
double ThreadRunNanoseconds(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        if (taskName == name) {
            std::ifstream schedstat(task.path() / "schedstat");
            double nanoseconds = -1;
            schedstat >> nanoseconds;
            return nanoseconds;
        }
    }
    return -1;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pseudo-terminal");
        return 1;
    }
    const std::string slavePath = ptsname(master);
    const int keepSlave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    char pattern[] = "/tmp/vellicor-serial-bench-XXXXXX";
    const std::filesystem::path devices = mkdtemp(pattern);
    std::filesystem::create_symlink(slavePath, devices / "com1");
    setenv("VELLICOR_DOSDEVICES", devices.c_str(), 1);

    WakingBackend backend;
    platform::InstallBackend(&backend);
    TimingWindow* window = nullptr;
    std::atomic<bool> windowReady{false};
    std::thread windowThread([&] {
        backend.SetUiThread(std::this_thread::get_id());
        TimingWindow w;
        window = &w;
        windowReady.store(true);
        backend.Loop();
    });
    while (!windowReady.load()) {
        std::this_thread::yield();
    }

    CSerialPort port;
    if (port.Open(window, 1) != 1 || !port.StartMonitorThread()) {
        std::fprintf(stderr, "cannot open the port\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // Latency: one byte at a time, about as often as 9600 baud brings them.
    constexpr int kSamples = 2000;
    std::vector<double> micros;
    micros.reserve(kSamples);
    auto next = Clock::now();
    for (int i = 0; i < kSamples; ++i) {
        next += std::chrono::microseconds(1000);
        std::this_thread::sleep_until(next);
        const int before = window->handled.load();
        const std::uint8_t byte = static_cast<std::uint8_t>(i);
        const std::int64_t sent = Clock::now().time_since_epoch().count();
        if (write(master, &byte, 1) != 1) {
            std::perror("write");
            return 1;
        }
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (window->handled.load() == before && Clock::now() < deadline) {
            std::this_thread::yield();
        }
        if (window->handled.load() == before) {
            std::fprintf(stderr, "byte %d was not delivered\n", i);
            return 1;
        }
        micros.push_back(static_cast<double>(window->handledAt.load() - sent) / 1000.0);
    }
    std::sort(micros.begin(), micros.end());
    std::printf(
        "path: the real serial port on a pseudo-terminal; the window thread is a stand-in "
        "for the Qt loop\n");
    std::printf(
        "byte latency, far end to handler, %d bytes 1 ms apart: median %.1f us, p99 %.1f us, "
        "max %.1f us (by design: a reply's bytes are handed over together, 20 ms after a "
        "first byte alone or, while more come, once the line has been quiet for 5 ms, at most "
        "40 ms)\n",
        kSamples, micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back());

    // Idle CPU of the open port (the whole process: the window thread sleeps as well).
    const double cpuBefore = CpuSeconds();
    const double threadBefore = ThreadCpuSeconds("COM1 monitor");
    const auto wallBefore = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double cpu = CpuSeconds() - cpuBefore;
    const double threadCpu = ThreadCpuSeconds("COM1 monitor") - threadBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    std::printf(
        "idle open port over %.1f s: process %.4f s CPU = %.4f %% of one core, port "
        "thread %.3f s (tick resolution %.3f s) (goal < 0.1 %%)\n",
        wall, cpu, 100.0 * cpu / wall, threadCpu, 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK)));

    // The device unplugged (the far end hangs up, its node goes): the thread shows its box (the
    // backend answers at once) and then looks once a second whether the device is back.
    close(master);
    const auto lostDeadline = Clock::now() + std::chrono::seconds(5);
    while (!port.DeviceLost() && Clock::now() < lostDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!port.DeviceLost()) {
        std::fprintf(stderr, "the port did not notice its device going\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double runBefore = ThreadRunNanoseconds("COM1 monitor");
    const auto watchBefore = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double run = ThreadRunNanoseconds("COM1 monitor") - runBefore;
    const double watchWall = std::chrono::duration<double>(Clock::now() - watchBefore).count();
    std::printf(
        "watching for a lost device over %.1f s: port thread ran %.3f ms = %.5f %% of one core "
        "(goal < 0.01 %%)\n",
        watchWall, run / 1e6, 100.0 * run / 1e9 / watchWall);

    backend.Stop();
    windowThread.join();
    platform::InstallBackend(nullptr);
    std::filesystem::remove_all(devices);
    close(keepSlave);
    // The port's thread is left to the process exit, as in the program.
    std::fflush(stdout);
    _exit(0);
}
