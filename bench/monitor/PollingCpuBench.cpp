// CPU that the program vellicor uses while it polls the simulator: the real program on the
// offscreen platform reads slave 1 from vellicor-sim over a pseudo-terminal; its user and system
// time are sampled from /proc once the reading runs and again after the measuring time.
//
//   polling_cpu_bench [seconds [simulator [program]]]    (default 60 s, the programs of this build)

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& environment, const std::filesystem::path& workDir) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(workDir.c_str()) != 0) {
            ::_exit(126);
        }
        for (const std::string& setting : environment) {
            ::putenv(::strdup(setting.c_str()));
        }
        // The simulator prints a line per frame; the figures are what this program prints.
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            ::_exit(127);  // a child that cannot be quietened does not run
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// User plus system time of a running process, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            utime = std::stoull(field);
        } else if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::filesystem::path TempDirectory(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / name).string() + ".XXXXXX";
    return ::mkdtemp(pattern.data());
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const std::string simulatorPath = argc > 2 ? argv[2] : VELLICOR_SIM_PATH;
    const std::string programPath = argc > 3 ? argv[3] : VELLICOR_PROGRAM_PATH;
    const std::filesystem::path devices = TempDirectory("vellicor-cpu-devices");
    const std::filesystem::path work = TempDirectory("vellicor-cpu-work");

    const pid_t simulator =
        Spawn(simulatorPath, {"--dosdevices", devices.string(), "--port", "1"}, {}, work);
    for (int i = 0; i < 500 && !std::filesystem::is_symlink(devices / "com1"); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    const int runMs = (seconds + 8) * 1000;
    const pid_t program =
        Spawn(programPath, {},
              {"QT_QPA_PLATFORM=offscreen", "VELLICOR_DOSDEVICES=" + devices.string(),
               "VELLICOR_START_COMMANDS=1000=1,1005,1003",
               "VELLICOR_QUIT_AFTER_MS=" + std::to_string(runMs)},
              work);

    // Start-up (Qt, fonts, the first request) is left out: the sample begins after 5 s.
    std::this_thread::sleep_for(5s);
    const double before = CpuSeconds(program);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double after = CpuSeconds(program);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::ifstream log(work / "RevData" / "No.1.txt", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    int records = 0;
    for (std::size_t at = bytes.find(std::string("(\0 \0", 4)); at != std::string::npos;
         at = bytes.find(std::string("(\0 \0", 4), at + 1)) {
        ++records;
    }

    ::kill(program, SIGTERM);
    ::waitpid(program, nullptr, 0);
    ::kill(simulator, SIGTERM);
    ::waitpid(simulator, nullptr, 0);
    std::filesystem::remove_all(devices);
    std::filesystem::remove_all(work);

    std::printf(
        "vellicor polling vellicor-sim for %.1f s on the offscreen platform (a stand-in for an X "
        "server; real_path_bench measures the real one): %.3f s CPU = %.3f %% of one core "
        "(%d records logged)\n",
        wall, after - before, 100.0 * (after - before) / wall, records);
    return records > 0 ? 0 : 1;
}
