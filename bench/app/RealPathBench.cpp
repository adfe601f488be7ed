// The real program's cost on the real path: vellicor on the Qt xcb platform under an X server
// (the display given in DISPLAY, else an Xvfb of its own), reading slave 1 of vellicor-sim over
// a pseudo-terminal. Everything is read from /proc while the program runs:
//
//   - CPU per transaction and wake-ups per second while polling, and while idle with the port
//     open; CPU is the run time of all its threads (/proc/PID/task/*/schedstat), wake-ups their
//     context switches (voluntary and not, /proc/PID/task/*/status), sampled every 50 ms so that
//     threads that end meanwhile still count; transactions are the log records written, and
//     a polling sample runs from just after one write to just after a later one;
//     polling is measured twice: started by the start commands (the caret stays in the address
//     field, where it blinks), and started as an operator does, with real X input from xdotool
//     (the address typed into its field, then "打开" and "读取数据" clicked, which leaves the
//     focus on the button);
//   - the floor: a bare Qt dialog built here whose label shows the time, set every second,
//     running beside the polling started by hand and sampled over the same seconds (a shared
//     machine's speed moves both alike only then), and once more alone after it;
//   - the same loop in libmodbus (the peer), on a simulator of its own;
//   - start-up to window shown and peak memory (VmHWM), against a bare Qt dialog built here,
//     runs of the two taking turns;
//   - the memory and start-up that 255 listed ports cost over one.
//
//     real_path_bench [polling-seconds [runs [settle-seconds]]]
//
// (default 16 s of polling, 5 start-up runs, sampling from 2.5 s after polling started). A
// longer settling measures polling once the window's clock has met the engine's timers: it
// moves its phase by 50 ms a tick, so that takes up to four cycles (16 s).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Resources.h"
#include "resources/ControlIds.h"
#include "resources/ResourceIds.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

fs::path TempDirectory(const char* name) {
    std::string pattern = (fs::temp_directory_path() / name).string() + ".XXXXXX";
    return ::mkdtemp(pattern.data());
}

// A child process; its standard output comes back through a pipe when asked for.
struct Child {
    pid_t pid = -1;
    int out = -1;
    Clock::time_point started;
    std::string text;

    // Reads the child's output until `line` has appeared; false at the deadline or end.
    bool WaitForLine(const std::string& line, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (text.find(line) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd fd{out, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            char buffer[512];
            const ssize_t n = ::read(out, buffer, sizeof buffer);
            if (n <= 0) {
                return false;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    void Stop() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            for (int i = 0; i < 200; ++i) {
                if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                    pid = -1;
                    break;
                }
                std::this_thread::sleep_for(10ms);
            }
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        if (out >= 0) {
            ::close(out);
        }
        pid = -1;
        out = -1;
    }
};

Child Spawn(const std::vector<std::string>& command, const std::vector<std::string>& environment,
            const fs::path& workDir, bool captureOutput) {
    int pipeFds[2] = {-1, -1};
    if (captureOutput && ::pipe(pipeFds) != 0) {
        return {};
    }
    std::fflush(nullptr);  // nothing buffered may be printed twice
    Child child;
    child.started = Clock::now();
    child.pid = ::fork();
    if (child.pid == 0) {
        if (captureOutput) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
        } else {
            if (std::freopen("/dev/null", "w", stdout) == nullptr) {
                ::_exit(127);  // a child that cannot be quietened does not run
            }
        }
        if (::chdir(workDir.c_str()) != 0) {
            ::_exit(126);
        }
        for (const std::string& setting : environment) {
            ::putenv(::strdup(setting.c_str()));
        }
        std::vector<char*> argv;
        for (const std::string& arg : command) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (captureOutput) {
        ::close(pipeFds[1]);
        child.out = pipeFds[0];
    }
    return child;
}

// An X server of our own when none is given: Xvfb tells its display number on a pipe.
struct XServer {
    Child server;
    std::string display;

    bool Start() {
        display = Environment("DISPLAY");
        if (!display.empty()) {
            return true;
        }
        int numberPipe[2];
        if (::pipe(numberPipe) != 0) {
            return false;
        }
        server.pid = ::fork();
        if (server.pid == 0) {
            ::close(numberPipe[0]);
            if (std::freopen("/dev/null", "w", stderr) == nullptr) {
                ::_exit(127);  // a child that cannot be quietened does not run
            }
            const std::string fd = std::to_string(numberPipe[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(numberPipe[1]);
        server.out = numberPipe[0];
        if (!server.WaitForLine("\n", 10s)) {
            server.Stop();
            return false;
        }
        display = ":" + server.text.substr(0, server.text.find('\n'));
        return true;
    }
};

// The run time and context switches of all threads of a process, accumulated from samples.
class ThreadCounters {
  public:
    explicit ThreadCounters(pid_t pid) : pid_(pid) {}

    void Sample() {
        const fs::path tasks = "/proc/" + std::to_string(pid_) + "/task";
        std::error_code error;
        for (const auto& task : fs::directory_iterator(tasks, error)) {
            Counts now;
            if (!Read(task.path(), now)) {
                continue;
            }
            const std::string tid = task.path().filename().string();
            auto it = threads_.find(tid);
            if (it == threads_.end()) {
                // A thread born after the first sample counts from zero.
                std::string name;
                std::getline(std::ifstream(task.path() / "comm"), name);
                threads_[tid] = {started_ ? Counts{} : now, now, name};
            } else {
                it->second.last = now;
            }
        }
        started_ = true;
    }

    // Since the first sample.
    double CpuMs() const {
        double ns = 0;
        for (const auto& [tid, t] : threads_) {
            ns += static_cast<double>(t.last.runNs - t.first.runNs);
        }
        return ns / 1e6;
    }
    long Switches() const {
        long n = 0;
        for (const auto& [tid, t] : threads_) {
            n += t.last.switches - t.first.switches;
        }
        return n;
    }
    std::size_t Threads() const { return threads_.size(); }

    // "name cpu-ms/switches" for each thread that did anything, busiest first.
    std::string ByThread() const {
        std::vector<std::pair<double, std::string>> rows;
        for (const auto& [tid, t] : threads_) {
            const double ms = static_cast<double>(t.last.runNs - t.first.runNs) / 1e6;
            const long switches = t.last.switches - t.first.switches;
            if (switches > 0 || ms > 0.05) {
                char row[96];
                std::snprintf(row, sizeof row, "%s %.1f ms/%ld", t.name.c_str(), ms, switches);
                rows.emplace_back(ms, row);
            }
        }
        std::sort(rows.rbegin(), rows.rend());
        std::string text;
        for (const auto& row : rows) {
            text += (text.empty() ? "" : ", ") + row.second;
        }
        return text;
    }

  private:
    struct Counts {
        unsigned long long runNs = 0;
        long switches = 0;
    };
    struct Span {
        Counts first, last;
        std::string name;
    };

    static bool Read(const fs::path& task, Counts& counts) {
        std::ifstream schedstat(task / "schedstat");
        if (!(schedstat >> counts.runNs)) {
            return false;
        }
        std::ifstream status(task / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                counts.switches += std::atol(line.c_str() + line.find(':') + 1);
            }
        }
        return true;
    }

    pid_t pid_;
    bool started_ = false;
    std::map<std::string, Span> threads_;
};

long StatusKb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::atol(line.c_str() + std::strlen(field));
        }
    }
    return 0;
}

int LogRecords(const fs::path& work) {
    std::ifstream log(work / "RevData" / "No.1.txt", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    const std::string opening("(\0 \0", 4);
    int records = 0;
    for (std::size_t at = bytes.find(opening); at != std::string::npos;
         at = bytes.find(opening, at + 1)) {
        ++records;
    }
    return records;
}

double Median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v.size() % 2 != 0 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Bench {
    std::string display;
    fs::path scratch;
    std::chrono::milliseconds settle{2500};

    std::vector<std::string> QtEnvironment(const fs::path& devices) const {
        return {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + scratch.string(),
                "VELLICOR_DOSDEVICES=" + devices.string()};
    }

    // A simulator on COM1 of a devices directory of its own.
    std::optional<Child> StartSimulator(const fs::path& devices) const {
        Child sim = Spawn({VELLICOR_SIM_PATH, "--dosdevices", devices.string(), "--port", "1"}, {},
                          scratch, false);
        for (int i = 0; i < 500 && !fs::is_symlink(devices / "com1"); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        if (!fs::is_symlink(devices / "com1")) {
            sim.Stop();
            return std::nullopt;
        }
        return sim;
    }

    struct Activity {
        double seconds = 0;
        double cpuMs = 0;
        long switches = 0;
        std::size_t threads = 0;
        int transactions = 0;
        std::string byThread;
        // The bare clock dialog's CPU per second over the same seconds, when it ran beside.
        std::optional<double> floorMsPerSecond;
    };

    // Runs xdotool on our display; its standard output, or nothing when it failed.
    std::optional<std::string> Xdotool(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command{"xdotool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        Child tool = Spawn(command, {"DISPLAY=" + display}, scratch, true);
        tool.WaitForLine("\n\n", 10s);  // reads to the end of its output
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            ended = ::waitpid(tool.pid, &status, WNOHANG) == tool.pid;
            if (!ended) {
                std::this_thread::sleep_for(10ms);
            }
        }
        if (ended) {
            tool.pid = -1;
        }
        tool.Stop();
        if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return std::nullopt;
        }
        return tool.text;
    }

    // Starts the reading as an operator does, with real input: the address typed into its
    // field, then "打开" and "读取数据" clicked at their places on screen. The places come from
    // the main window's template, scaled by the window's size in pixels over its size in dialog
    // units (how the backend lays it out), so no font has to be measured here.
    bool StartReadingByHand(pid_t pid) const {
        const platform::DialogTemplate* main =
            platform::FindDialogTemplate(resources::IDD_VELLICOR_DIALOG);
        if (main == nullptr) {
            return false;
        }
        const std::string title(reinterpret_cast<const char*>(u8"密度监测软件V1.50"));
        std::optional<std::string> found;
        for (int i = 0; i < 50 && (!found || found->empty()); ++i) {
            found = Xdotool({"search", "--onlyvisible", "--pid", std::to_string(pid), "--name",
                             "^" + title + "$"});
            if (!found || found->empty()) {
                std::this_thread::sleep_for(100ms);
            }
        }
        if (!found || found->empty()) {
            return false;
        }
        const std::string window = found->substr(0, found->find('\n'));
        const std::optional<std::string> geometry =
            Xdotool({"getwindowgeometry", "--shell", window});
        if (!geometry) {
            return false;
        }
        std::map<std::string, int> shell;
        std::istringstream lines(*geometry);
        for (std::string line; std::getline(lines, line);) {
            if (const auto eq = line.find('='); eq != std::string::npos) {
                shell[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
            }
        }
        if (shell["WIDTH"] <= 0 || shell["HEIGHT"] <= 0) {
            return false;
        }
        // Clicks at the middle of a control, in root window coordinates.
        const auto click = [&](int id) {
            for (const platform::ControlTemplate& control : main->controls) {
                if (control.id == id) {
                    const double x = shell["X"] + (control.rect.x + control.rect.cx / 2.0) *
                                                      shell["WIDTH"] / main->cx;
                    const double y = shell["Y"] + (control.rect.y + control.rect.cy / 2.0) *
                                                      shell["HEIGHT"] / main->cy;
                    return Xdotool({"mousemove", "--sync", std::to_string(static_cast<int>(x)),
                                    std::to_string(static_cast<int>(y)), "click", "1"})
                        .has_value();
                }
            }
            return false;
        };
        // A pause after each step, as a hand would leave, so that each lands on a window that
        // has handled the one before (the read button is enabled by the opening).
        const auto pause = [] { std::this_thread::sleep_for(300ms); };
        if (!click(IDC_ADDRESS)) {
            return false;
        }
        pause();
        if (!Xdotool({"key", "ctrl+a"}) || !Xdotool({"type", "--delay", "50", "1"})) {
            return false;
        }
        pause();
        if (!click(IDC_OPEN_PORT)) {
            return false;
        }
        pause();
        return click(IDC_READ_DATA);
    }

    // The bare Qt dialog showing the time each second, in a corner of the screen.
    Child StartBareClock(int quitAfterMs) const {
        return Spawn(
            {BARE_DIALOG_PATH, std::to_string(quitAfterMs), "clock", "corner"},
            {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + scratch.string()},
            scratch, true);
    }

    // Runs vellicor, starts it with the start commands (or by hand when `byHand`), lets it
    // settle, then samples it for `seconds`. While it polls (`cycles` > 0), the sample runs
    // from just after one log write to just after the `cycles`-th one after it, so that it
    // holds whole cycles however the writes fall against the seconds. With `floorBeside`, the
    // bare clock dialog runs meanwhile and is sampled over the same seconds: a shared machine
    // changes its speed from one minute to the next, which moves both alike only side by side.
    std::optional<Activity> Measure(const std::string& commands, int seconds, int cycles,
                                    bool byHand = false, bool floorBeside = false) const {
        const fs::path devices = TempDirectory("vellicor-bench-devices");
        const fs::path work = TempDirectory("vellicor-bench-work");
        std::optional<Child> sim = StartSimulator(devices);
        std::optional<Activity> result;
        if (sim) {
            std::vector<std::string> environment = QtEnvironment(devices);
            if (!byHand) {
                environment.push_back("VELLICOR_START_COMMANDS=" + commands);
            }
            environment.push_back("VELLICOR_ANNOUNCE_SHOWN=1");
            const auto runForMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      settle + std::chrono::seconds(seconds + 20))
                                      .count();
            environment.push_back("VELLICOR_QUIT_AFTER_MS=" + std::to_string(runForMs));
            Child program = Spawn({VELLICOR_PROGRAM_PATH}, environment, work, true);
            Child floor;
            // The floor starts after the clicks, so that no window of its own is in their way.
            const auto startFloor = [&] {
                floor = StartBareClock(static_cast<int>(runForMs));
                return floor.WaitForLine("bare dialog shown\n", 20s);
            };
            if (program.WaitForLine("main window shown\n", 20s) &&
                (!byHand || StartReadingByHand(program.pid)) && (!floorBeside || startFloor())) {
                // Start-up and the first exchange (its reply ends 1 s after the request) stay
                // out: the sample starts after the first cycle's log write, or later.
                const auto settled = Clock::now() + settle;
                while (Clock::now() < settled) {
                    std::this_thread::sleep_for(50ms);
                }
                int recordsBefore = LogRecords(work);
                if (cycles > 0) {
                    const auto giveUp = Clock::now() + 6s;
                    const int seen = recordsBefore;
                    while (recordsBefore == seen && Clock::now() < giveUp) {
                        std::this_thread::sleep_for(5ms);
                        recordsBefore = LogRecords(work);
                    }
                }
                ThreadCounters counters(program.pid);
                ThreadCounters floorCounters(floor.pid);
                const auto sampleBoth = [&] {
                    counters.Sample();
                    if (floorBeside) {
                        floorCounters.Sample();
                    }
                };
                sampleBoth();
                const auto start = Clock::now();
                const auto end = start + std::chrono::seconds(cycles > 0 ? seconds + 8 : seconds);
                auto lastSample = start;
                while (Clock::now() < end &&
                       (cycles == 0 || LogRecords(work) - recordsBefore < cycles)) {
                    std::this_thread::sleep_for(5ms);
                    if (Clock::now() - lastSample >= 50ms) {
                        sampleBoth();
                        lastSample = Clock::now();
                    }
                }
                sampleBoth();
                Activity activity;
                activity.seconds = std::chrono::duration<double>(Clock::now() - start).count();
                activity.cpuMs = counters.CpuMs();
                activity.switches = counters.Switches();
                activity.threads = counters.Threads();
                activity.byThread = counters.ByThread();
                activity.transactions = LogRecords(work) - recordsBefore;
                if (floorBeside) {
                    activity.floorMsPerSecond = floorCounters.CpuMs() / activity.seconds;
                }
                result = activity;
            }
            floor.Stop();
            program.Stop();
            sim->Stop();
        }
        fs::remove_all(devices);
        fs::remove_all(work);
        return result;
    }

    // The bare Qt dialog with its label showing the time, set every second: CPU ms per second.
    std::optional<double> MeasureBareClock(int seconds) const {
        Child dialog = StartBareClock((seconds + 10) * 1000);
        std::optional<double> result;
        if (dialog.WaitForLine("bare dialog shown\n", 20s)) {
            std::this_thread::sleep_for(2500ms);
            ThreadCounters counters(dialog.pid);
            counters.Sample();
            const auto start = Clock::now();
            while (Clock::now() < start + std::chrono::seconds(seconds)) {
                std::this_thread::sleep_for(50ms);
                counters.Sample();
            }
            result = counters.CpuMs() / std::chrono::duration<double>(Clock::now() - start).count();
        }
        dialog.Stop();
        return result;
    }

    // The libmodbus loop against a simulator of its own: CPU per transaction in ms.
    std::optional<double> MeasurePeer(int transactions) const {
        const fs::path devices = TempDirectory("vellicor-bench-peer");
        std::optional<double> result;
        if (std::optional<Child> sim = StartSimulator(devices)) {
            Child peer =
                Spawn({MODBUS_PEER_PATH, (devices / "com1").string(), std::to_string(transactions)},
                      {}, scratch, true);
            if (peer.WaitForLine("\n", 120s)) {
                int done = 0, failed = 0;
                double seconds = 0;
                std::istringstream(peer.text) >> done >> failed >> seconds;
                if (done > failed) {
                    result = seconds * 1000 / (done - failed);
                }
            }
            peer.Stop();
            sim->Stop();
        }
        fs::remove_all(devices);
        return result;
    }

    struct Startup {
        double shownMs = 0;
        double peakMb = 0;
    };

    std::optional<Startup> StartOnce(const std::vector<std::string>& command,
                                     const std::vector<std::string>& environment,
                                     const std::string& shownLine) const {
        Child child = Spawn(command, environment, scratch, true);
        std::optional<Startup> result;
        if (child.WaitForLine(shownLine, 20s)) {
            Startup startup;
            startup.shownMs =
                std::chrono::duration<double, std::milli>(Clock::now() - child.started).count();
            startup.peakMb = static_cast<double>(StatusKb(child.pid, "VmHWM:")) / 1024.0;
            result = startup;
        }
        child.Stop();
        return result;
    }

    // A devices directory listing `ports` COM ports, all links to one pseudo-terminal.
    fs::path Devices(int ports, int pseudoTerminal) const {
        const fs::path devices = TempDirectory("vellicor-bench-ports");
        const std::string target = ::ptsname(pseudoTerminal);
        for (int com = 1; com <= ports; ++com) {
            fs::create_symlink(target, devices / ("com" + std::to_string(com)));
        }
        return devices;
    }

    std::optional<Startup> StartVellicor(const fs::path& devices) const {
        std::vector<std::string> environment = QtEnvironment(devices);
        environment.push_back("VELLICOR_ANNOUNCE_SHOWN=1");
        environment.push_back("VELLICOR_QUIT_AFTER_MS=300");
        return StartOnce({VELLICOR_PROGRAM_PATH}, environment, "main window shown\n");
    }

    std::optional<Startup> StartBareDialog() const {
        return StartOnce(
            {BARE_DIALOG_PATH, "300"},
            {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + scratch.string()},
            "bare dialog shown\n");
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int pollSeconds = argc > 1 ? std::max(4, std::atoi(argv[1])) : 16;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const double settleSeconds = argc > 3 ? std::max(2.5, std::atof(argv[3])) : 2.5;

    XServer x;
    if (!x.Start()) {
        std::fprintf(stderr, "real_path_bench: no DISPLAY and Xvfb did not start\n");
        return 1;
    }
    // Its own runtime directory (mode 0700, as Qt wants it) keeps Qt's complaint off the output.
    Bench bench{x.display, TempDirectory("vellicor-bench"),
                std::chrono::milliseconds(static_cast<long>(settleSeconds * 1000))};
    int failures = 0;
    std::printf(
        "real path: vellicor on the Qt xcb platform, X display %s%s; vellicor-sim on a "
        "pseudo-terminal; polling sampled from %.1f s after it started\n",
        x.display.c_str(), x.server.pid > 0 ? " (an Xvfb of its own)" : "", settleSeconds);

    const auto perTransaction = [](const std::optional<Bench::Activity>& polling) {
        return polling && polling->transactions > 0
                   ? std::optional<double>(polling->cpuMs / polling->transactions)
                   : std::nullopt;
    };
    // Whole polling cycles (one every 4 s) in about the seconds asked for.
    const int cycles = std::max(1, pollSeconds / 4);
    const auto polling = bench.Measure("1000=1,1005,1003", pollSeconds, cycles);
    if (polling && polling->transactions > 0) {
        std::printf(
            "  polling slave 1 for %.1f s, %d transactions: %.2f ms CPU per transaction "
            "(goal <= 1.0), %.1f wake-ups/s (goal <= 5; %ld context switches over %zu "
            "threads)\n",
            polling->seconds, polling->transactions, polling->cpuMs / polling->transactions,
            static_cast<double>(polling->switches) / polling->seconds, polling->switches,
            polling->threads);
        std::printf("    by thread (CPU/context switches): %s\n", polling->byThread.c_str());
    } else {
        ++failures;
        std::printf("  polling: FAILED (no transaction completed)\n");
    }
    if (auto idle = bench.Measure("1000=1,1005", std::max(4, pollSeconds / 2), 0)) {
        std::printf(
            "  idle with the port open for %.1f s: %.1f wake-ups/s (goal <= 2), %.2f ms CPU "
            "per second\n",
            idle->seconds, static_cast<double>(idle->switches) / idle->seconds,
            idle->cpuMs / idle->seconds);
        std::printf("    by thread (CPU/context switches): %s\n", idle->byThread.c_str());
    } else {
        ++failures;
        std::printf("  idle: FAILED\n");
    }
    // As an operator starts it: the focus ends on "读取数据", where no caret blinks.
    const auto byHand = bench.Measure("", pollSeconds, cycles, true, true);
    if (byHand && byHand->transactions > 0) {
        std::printf(
            "  polling started by hand (X input: address typed, \"打开\" and \"读取数据\" "
            "clicked), %.1f s, %d transactions: %.2f ms CPU per transaction, %.1f wake-ups/s "
            "(%ld context switches over %zu threads)\n",
            byHand->seconds, byHand->transactions, byHand->cpuMs / byHand->transactions,
            static_cast<double>(byHand->switches) / byHand->seconds, byHand->switches,
            byHand->threads);
        std::printf("    by thread (CPU/context switches): %s\n", byHand->byThread.c_str());
    } else {
        ++failures;
        std::printf("  polling started by hand: FAILED (no transaction completed)\n");
    }
    // The floor: a bare Qt dialog whose label shows the time, set every second, per 4 s
    // polling cycle; measured beside the polling started by hand, over the same seconds, and
    // alone after it.
    const std::optional<double> floorBeside = byHand && byHand->floorMsPerSecond
                                                  ? std::optional(*byHand->floorMsPerSecond * 4)
                                                  : std::nullopt;
    const std::optional<double> clockAlone = bench.MeasureBareClock(std::max(4, pollSeconds / 2));
    const std::optional<double> floorAlone =
        clockAlone ? std::optional(*clockAlone * 4) : std::nullopt;
    const auto ratio = [](std::optional<double> ms, std::optional<double> floor) {
        return ms && floor ? *ms / *floor : 0.0;
    };
    if (floorBeside && floorAlone) {
        std::printf(
            "  floor: a bare Qt dialog whose label shows the time, set every second: %.2f ms CPU "
            "per 4 s polling cycle beside the polling started by hand, over the same seconds; "
            "%.2f ms alone after it\n",
            *floorBeside, *floorAlone);
        std::printf(
            "  CPU per transaction over the floor (goal <= 1.25): started by hand, focus on "
            "\"读取数据\" %.2f ms = %.2fx the floor beside it (%.2fx the one alone); started by "
            "the start commands, caret blinking in the address field %.2f ms = %.2fx the one "
            "alone\n",
            perTransaction(byHand).value_or(0), ratio(perTransaction(byHand), floorBeside),
            ratio(perTransaction(byHand), floorAlone), perTransaction(polling).value_or(0),
            ratio(perTransaction(polling), floorAlone));
    } else {
        std::printf("  floor: the bare Qt dialog with a clock did not run\n");
    }
    if (auto peer = bench.MeasurePeer(50)) {
        std::printf(
            "  peer: a libmodbus loop reading the same registers: %.3f ms CPU per "
            "transaction\n",
            *peer);
    } else {
        std::printf("  peer: the libmodbus loop did not run\n");
    }

    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
        std::fprintf(stderr, "real_path_bench: no pseudo-terminal\n");
        return 1;
    }
    const fs::path onePort = bench.Devices(1, terminal);
    const fs::path allPorts = bench.Devices(255, terminal);
    std::vector<double> appShown, appPeak, bareShown, barePeak, allShown, allPeak;
    for (int i = 0; i < runs; ++i) {
        // Taking turns, so that the machine's load falls on all of them alike.
        if (auto bare = bench.StartBareDialog()) {
            bareShown.push_back(bare->shownMs);
            barePeak.push_back(bare->peakMb);
        }
        if (auto app = bench.StartVellicor(onePort)) {
            appShown.push_back(app->shownMs);
            appPeak.push_back(app->peakMb);
        }
        if (auto all = bench.StartVellicor(allPorts)) {
            allShown.push_back(all->shownMs);
            allPeak.push_back(all->peakMb);
        }
    }
    fs::remove_all(onePort);
    fs::remove_all(allPorts);
    ::close(terminal);
    if (appShown.empty() || bareShown.empty() || allShown.empty()) {
        ++failures;
        std::printf("  start-up: FAILED (%zu of %d vellicor runs, %zu bare dialog runs shown)\n",
                    appShown.size(), runs, bareShown.size());
    } else {
        std::printf(
            "  start-up to window shown, median of %d: vellicor %.1f ms, bare Qt dialog "
            "%.1f ms = %.2fx (goal <= 2)\n",
            runs, Median(appShown), Median(bareShown), Median(appShown) / Median(bareShown));
        std::printf(
            "  peak memory at start-up: vellicor %.1f MiB, bare Qt dialog %.1f MiB = %.2fx "
            "(goal <= 1.5)\n",
            Median(appPeak), Median(barePeak), Median(appPeak) / Median(barePeak));
        std::printf(
            "  255 ports listed instead of one: peak memory %+.2f MiB (goal <= 2), "
            "start-up %+.1f ms\n",
            Median(allPeak) - Median(appPeak), Median(allShown) - Median(appShown));
    }
    fs::remove_all(bench.scratch);
    x.server.Stop();
    return failures == 0 ? 0 : 1;
}
