// The service on the real path, no X: the simulator with three transmitters on a
// pseudo-terminal, a Mosquitto broker on 127.0.0.1, the service program. Prints
//   - the service's CPU per transaction (user plus system of all its threads, from
//     /proc/PID/stat) against a plain libmodbus loop's on the same line in the same run;
//   - the rate at which it publishes an hour's backlog of the record (the broker was down);
//   - the repeats a SIGKILL in the middle of that replay causes, as a subscriber sees them.
//
//     service_real_path_bench [SECONDS]   (default 60 of polling for the CPU figure)

#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            const std::string& output = "/dev/null") {
    // Text still buffered in stdout would be copied into the child by fork and written a second
    // time when freopen flushes the stream there.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& e : env) {
            // putenv keeps the pointer instead of copying the text. The strings stay alive in the
            // child until exec replaces it.
            putenv(const_cast<char*>(e.c_str()));
        }
        if (std::freopen(output.c_str(), "w", stdout) == nullptr ||
            std::freopen("/dev/null", "w", stderr) == nullptr) {
            _exit(127);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        // execvp looks up a bare name such as mosquitto in PATH and takes a name with a slash as
        // it is.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waiting for the exit as well means that, on return, the process has released its serial line and
// writes no more files.
void Stop(pid_t pid, int signal = SIGTERM) {
    kill(pid, signal);
    waitpid(pid, nullptr, 0);
}

// The zeroed address asks for port 0, so the kernel picks an unused one at bind and getsockname
// reads it back. The socket is closed again so that the broker can listen there.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

// CPU seconds of a live process: the run time of all its threads (schedstat, in ns).
double CpuSeconds(pid_t pid) {
    // The error_code overload yields an empty range instead of throwing when the process is gone,
    // which gives 0. The first number in schedstat is the time on the CPU: 2500000 ns adds 0.0025
    // s.
    double total = 0;
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        in >> ns;
        total += static_cast<double>(ns) / 1e9;
    }
    return total;
}

// The header line is not a row. A missing file and a file with just the header both give 0, so
// this can be called before the service has written anything.
std::size_t CountRows(const fs::path& record) {
    std::ifstream in(record, std::ios::binary);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) {
        ++lines;
    }
    return lines > 0 ? lines - 1 : 0;
}

// "seq=3600" gives 3600. A cursor file that does not exist yet gives 0, so the waiting loops in
// main simply go on polling.
std::size_t CursorSeq(const fs::path& cursor) {
    std::ifstream in(cursor);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("seq=", 0) == 0) {
            return std::stoull(line.substr(4));
        }
    }
    return 0;
}

// A QoS 1 subscriber with a persistent session that counts each seq it is given.
class Subscriber {
  public:
    explicit Subscriber(int port) {
        // The fixed client id with clean session off makes the broker keep the subscription and
        // the undelivered messages under this name. Two Subscribers must not be connected at once,
        // since a broker drops the older connection with the same id.
        client_ = mosquitto_new("bench-historian", false, this);
        mosquitto_message_callback_set(
            client_, [](mosquitto*, void* self, const mosquitto_message* m) {
                auto* s = static_cast<Subscriber*>(self);
                const std::string payload(static_cast<const char*>(m->payload),
                                          static_cast<std::size_t>(m->payloadlen));
                if (payload.rfind("{\"seq\":", 0) == 0) {
                    // The callback runs on the network thread of mosquitto_loop_start while main
                    // may be in Count, so seen_ is touched under the mutex.
                    std::lock_guard lock(s->mutex_);
                    // The tested prefix is 7 characters long, and stoull stops at the first
                    // character that is no digit: {"seq":42,... counts for 42.
                    ++s->seen_[std::stoull(payload.substr(7))];
                }
            });
        mosquitto_connect(client_, "127.0.0.1", port, 30);
        mosquitto_subscribe(client_, nullptr, "vellicor/#", 1);
        mosquitto_loop_start(client_);
    }
    ~Subscriber() {
        // The order matters: the disconnect lets the network thread finish, loop_stop without
        // force waits for it, and then the client can be freed. Until that wait ends, the callback
        // may still use this object.
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
    }
    // Distinct rows and repeats among seq 1..upTo.
    std::pair<std::size_t, std::size_t> Count(std::size_t upTo) {
        std::lock_guard lock(mutex_);
        std::size_t distinct = 0;
        std::size_t repeats = 0;
        for (const auto& [seq, times] : seen_) {
            if (seq <= upTo) {
                ++distinct;
                // A seq delivered three times is one distinct row and two repeats. Rows the
                // service adds after the backlog have a higher seq and stay out of both figures.
                repeats += times - 1;
            }
        }
        return {distinct, repeats};
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }

  private:
    mosquitto* client_;
    std::mutex mutex_;
    std::map<std::size_t, int> seen_;
};

// A record of `rows` rows, as an hour's outage leaves it.
void WriteBacklog(const fs::path& dataDir, std::size_t rows) {
    fs::create_directories(dataDir / "RevData");
    std::ofstream out(dataDir / "RevData" / "measurements.csv", std::ios::binary);
    out << "time,port,address,p20_bara,temperature_c,pressure_bara,density_kg_m3,status\r\n";
    for (std::size_t i = 0; i < rows; ++i) {
        // The rows are stamped two seconds apart and go round the addresses 1 to 3. Row i = 5000
        // has s = 10000, so it reads 02:46:40 and address 3.
        const std::size_t s = i * 2;
        char row[128];
        std::snprintf(row, sizeof row,
                      "2026-12-26T%02zu:%02zu:%02zu.000+00:00,COM5,%zu,5.93,23.5,6.00,38.50,ok\r\n",
                      s / 3600 % 24, s / 60 % 60, s % 60, 1 + i % 3);
        out << row;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number makes atoi return 0 and so runs the minimum of 10 seconds.
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 60;
    const fs::path root =
        fs::temp_directory_path() / ("vellicor-svc-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "devices");
    const int port = FreePort();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // broker reads it. In Mosquitto, max_queued_messages 0 lifts the queue limit, which could
    // otherwise make the broker discard part of the backlog.
    std::ofstream(root / "mosquitto.conf")
        << "listener " << port << " 127.0.0.1\nallow_anonymous true\nmax_queued_messages 0\n";
    const pid_t broker = Spawn({"mosquitto", "-c", (root / "mosquitto.conf").string()});
    const pid_t sim = Spawn({VELLICOR_SIM_PATH, "--dosdevices", (root / "devices").string(),
                             "--port", "5", "--address", "1,2,3"});
    // The simulator's link shows that its port exists; the wait gives up after 100 × 50 ms = 5 s.
    for (int i = 0; i < 100 && !fs::is_symlink(root / "devices" / "com5"); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(300ms);
    mosquitto_lib_init();
    const std::string env = "VELLICOR_DOSDEVICES=" + (root / "devices").string();
    // Each phase gets its own data directory, so the record and cursor of one do not carry over
    // into the next. The file lies beside that directory, for example root/polling.toml for
    // root/polling.
    auto config = [&](const fs::path& dataDir) {
        const fs::path file = dataDir.string() + ".toml";
        std::ofstream(file)
            << "site = \"bench\"\nport = \"COM5\"\naddresses = [1, 2, 3]\ndata_dir = \""
            << dataDir.string() << "\"\n[broker]\nport = " << port << "\n";
        return file.string();
    };

    // CPU per transaction while polling.
    const fs::path polling = root / "polling";
    const pid_t service = Spawn({VELLICOR_SERVICE_PATH, config(polling)}, {env});
    // The service's start-up is kept out of the figure by taking the first samples two seconds
    // later.
    std::this_thread::sleep_for(2s);
    const double cpuStart = CpuSeconds(service);
    const std::size_t rowsStart = CountRows(polling / "RevData" / "measurements.csv");
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // CPU time is read before the rows at both ends, so the two differences span nearly the same
    // stretch. For example, 0.09 s over 180 rows is 500 us per transaction.
    const double cpu = CpuSeconds(service) - cpuStart;
    const std::size_t rows = CountRows(polling / "RevData" / "measurements.csv") - rowsStart;
    // The service has to be gone before the libmodbus loop starts, because both talk on com5 and
    // the comparison needs the line to itself.
    Stop(service);
    const fs::path peerOut = root / "peer.txt";
    const pid_t peer = Spawn({MODBUS_PEER_PATH, (root / "devices" / "com5").string(), "300"}, {},
                             peerOut.string());
    waitpid(peer, nullptr, 0);
    int peerTransactions = 0;
    int peerFailed = 0;
    double peerCpu = 0;
    // The peer has already exited, so its output is complete. If it printed nothing usable, the
    // counts stay 0 and the guards below skip the divisions and the ratio.
    std::ifstream(peerOut) >> peerTransactions >> peerFailed >> peerCpu;
    const double perTransaction = rows > 0 ? cpu / static_cast<double>(rows) : 0;
    const double peerPerTransaction = peerTransactions > 0 ? peerCpu / peerTransactions : 0;
    std::printf(
        "polling: %zu transactions in %d s, %.1f us CPU each (all threads; %.0f us a "
        "second)\n",
        rows, seconds, perTransaction * 1e6, cpu / seconds * 1e6);
    std::printf("libmodbus loop: %d transactions (%d failed), %.1f us CPU each\n", peerTransactions,
                peerFailed, peerPerTransaction * 1e6);
    if (peerPerTransaction > 0) {
        std::printf("ratio: %.2f (goal <= 3)\n", perTransaction / peerPerTransaction);
    }

    // An hour's backlog: the fastest this line records is a row a second per address or so;
    // 3 rows a second for an hour is more than it can make.
    const std::size_t backlog = 3 * 3600;
    {
        // The subscriber connects before the service starts, so that its subscription is in place
        // when the first row is published. The enclosing block disconnects it before the next
        // phase uses the same client id.
        Subscriber subscriber(port);
        std::this_thread::sleep_for(300ms);
        const fs::path replay = root / "replay";
        WriteBacklog(replay, backlog);
        const auto start = Clock::now();
        const pid_t s = Spawn({VELLICOR_SERVICE_PATH, config(replay)}, {env});
        // The cursor file, not the subscriber, decides when the replay is over. After 120 s the
        // loop gives up, and the figures are printed all the same.
        while (CursorSeq(replay / "RevData" / "measurements.csv.published") < backlog &&
               Clock::now() - start < 120s) {
            std::this_thread::sleep_for(5ms);
        }
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        Stop(s);
        // Messages the broker has accepted may still be on their way to the subscriber, so it gets
        // half a second before the count.
        std::this_thread::sleep_for(500ms);
        const auto [distinct, repeats] = subscriber.Count(backlog);
        std::printf(
            "replay: %zu rows acknowledged in %.2f s from the start of the program, %.0f rows/s "
            "(subscriber saw %zu of them, %zu repeats)\n",
            backlog, took, static_cast<double>(backlog) / took, distinct, repeats);
    }

    // SIGKILL in the middle of that replay, then a new start.
    {
        Subscriber subscriber(port);
        std::this_thread::sleep_for(300ms);
        const fs::path killed = root / "killed";
        WriteBacklog(killed, backlog);
        const fs::path cursor = killed / "RevData" / "measurements.csv.published";
        pid_t s = Spawn({VELLICOR_SERVICE_PATH, config(killed)}, {env});
        const auto start = Clock::now();
        // The cursor is polled every millisecond here, so that the kill follows closely once it
        // reaches a third of the backlog, 3600 of 10800 rows.
        while (CursorSeq(cursor) < backlog / 3 && Clock::now() - start < 60s) {
            std::this_thread::sleep_for(1ms);
        }
        // SIGKILL cannot be caught, so the service has no chance to bring its cursor up to date on
        // the way out.
        Stop(s, SIGKILL);
        // The process has been waited for, so the cursor can no longer move and this is the
        // position the next start finds.
        const std::size_t cursorAtKill = CursorSeq(cursor);
        // The same configuration leads the new process to the record and cursor left by the killed
        // one. Rows already delivered but not yet covered by that cursor can be published again,
        // and these are the repeats counted.
        s = Spawn({VELLICOR_SERVICE_PATH, config(killed)}, {env});
        // start is not reset, so the 120 s cover both the killed run and this one.
        while (CursorSeq(cursor) < backlog && Clock::now() - start < 120s) {
            std::this_thread::sleep_for(5ms);
        }
        Stop(s);
        std::this_thread::sleep_for(500ms);
        const auto [distinct, repeats] = subscriber.Count(backlog);
        std::printf(
            "kill mid-replay: cursor at %zu of %zu when killed; subscriber saw %zu distinct "
            "rows, %zu repeats\n",
            cursorAtKill, backlog, distinct, repeats);
    }
    // Both Subscribers were destroyed at the end of their blocks, as the library must not be
    // cleaned up while a client exists.
    mosquitto_lib_cleanup();
    Stop(sim);
    Stop(broker);
    // The directory goes last, when no spawned process is left that could still write to it.
    fs::remove_all(root);
    return 0;
}
