// Start-up of vellicor on the offscreen platform: the time from starting the process until its
// main window is shown and its loop runs (the program's "main window shown" line), and its
// resident memory at that moment and half a second later. Each run gets an empty temporary
// devices directory plus two pseudo-terminal ports, and closes its window itself.
//
//     app_startup_bench [runs]     (default 10)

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
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// VmRSS or VmHWM of a process in kilobytes, 0 when unknown.
long StatusKb(pid_t pid, const char* field) {
    // A line such as "VmRSS:\t  51200 kB" matches when it begins with field, which has to include
    // the colon. The +1 then steps over the tab, and atol skips the blanks, reads 51200 and stops
    // at " kB". A process that is gone gives no matching line, hence 0.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::atol(line.c_str() + std::strlen(field) + 1);
        }
    }
    return 0;
}

// The defaults describe a run that did not get far: shownMs stays 0 unless the window was
// announced, and main chooses its failure text by that. exitCode stays -1 when not even the pipe
// could be made.
struct Run {
    double shownMs = 0;
    long rssKb = 0;
    long rssLaterKb = 0;
    long peakKb = 0;
    int exitCode = -1;
};

bool RunOnce(const std::string& devices, Run& run) {
    int out[2];
    if (pipe(out) != 0) {
        return false;
    }
    // The clock starts before fork, so process creation and exec count towards the start-up time.
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("VELLICOR_DOSDEVICES", devices.c_str(), 1);
        setenv("VELLICOR_ANNOUNCE_SHOWN", "1", 1);
        setenv("VELLICOR_QUIT_AFTER_MS", "700", 1);
        // From here on the child leaves through _exit, which skips the exit handlers and stdio
        // buffers copied from the parent. 126 tells of a failed chdir, 127 of a failed exec.
        if (chdir(devices.c_str()) != 0) {
            _exit(126);
        }
        execl(VELLICOR_PROGRAM_PATH, VELLICOR_PROGRAM_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must give up its copy of the write end. Otherwise read would not report end of
    // file when the child dies early, and the loop would sit out the whole poll timeout.
    close(out[1]);
    std::string text;
    bool shown = false;
    while (!shown) {
        pollfd fd{out[0], POLLIN, 0};
        // The 20 seconds apply to each wait for output, not to the whole start-up.
        if (poll(&fd, 1, 20000) <= 0) {
            break;
        }
        char buffer[512];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        // Output is collected because the announcing line may arrive split over two reads.
        text.append(buffer, static_cast<std::size_t>(n));
        shown = text.find("main window shown\n") != std::string::npos;
    }
    if (shown) {
        run.shownMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        run.rssKb = StatusKb(pid, "VmRSS:");
        // The half second is shorter than the 700 ms handed to the child in
        // VELLICOR_QUIT_AFTER_MS; once the process has ended, StatusKb would give 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        run.rssLaterKb = StatusKb(pid, "VmRSS:");
        run.peakKb = StatusKb(pid, "VmHWM:");
    } else {
        // Without the kill, the waitpid below could block on a child that hangs. Such a run
        // reports 128 + 9 = 137.
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return shown;
}

// Two ports for the list, as pseudo-terminals linked into the devices directory.
std::vector<int> LinkPorts(const std::string& devices) {
    std::vector<int> fds;
    for (int com : {3, 7}) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            continue;
        }
        const std::string slave = ptsname(master);
        fds.push_back(master);
        // The bench keeps the slave side open as well, so the pseudo-terminal does not hang up
        // when one run's program closes it and the next has not started.
        fds.push_back(open(slave.c_str(), O_RDWR | O_NOCTTY));
        std::filesystem::create_symlink(slave, devices + "/com" + std::to_string(com));
    }
    return fds;
}

// The vector is taken by value, so sorting leaves the caller's order alone. {9, 1, 5, 3} sorts to
// 1, 3, 5, 9 and gives (3 + 5) / 2 = 4.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty()
               ? 0
               : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    char pattern[] = "/tmp/vellicor-bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string devices = pattern;
    const std::vector<int> fds = LinkPorts(devices);

    std::vector<double> shown;
    std::vector<double> rss;
    std::vector<double> rssLater;
    std::vector<double> peak;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        Run run;
        // A run that showed its window but ended with a non-zero code is dropped too, so the four
        // vectors keep equal lengths and describe the same runs.
        if (!RunOnce(devices, run) || run.exitCode != 0) {
            ++failures;
            std::fprintf(stderr, "run %d: %s, exit code %d\n", i + 1,
                         run.shownMs > 0 ? "shown" : "window never shown", run.exitCode);
            continue;
        }
        shown.push_back(run.shownMs);
        rss.push_back(run.rssKb / 1024.0);
        rssLater.push_back(run.rssLaterKb / 1024.0);
        peak.push_back(run.peakKb / 1024.0);
    }
    for (int fd : fds) {
        close(fd);
    }
    std::filesystem::remove_all(devices);

    // This check must come before the report, which dereferences min_element and max_element.
    if (shown.empty()) {
        std::fprintf(stderr, "no run showed its window\n");
        return 1;
    }
    std::printf(
        "vellicor start-up, %zu runs (%d failed), offscreen platform: a stand-in for an X "
        "server (real_path_bench measures the real one)\n",
        shown.size(), failures);
    std::printf("  process start to window shown: median %.1f ms, min %.1f ms, max %.1f ms\n",
                Median(shown), *std::min_element(shown.begin(), shown.end()),
                *std::max_element(shown.begin(), shown.end()));
    std::printf(
        "  resident memory when shown:    median %.1f MB (%.1f MB 0.5 s later, peak %.1f MB)\n",
        Median(rss), Median(rssLater), Median(peak));
    return failures == 0 ? 0 : 1;
}
