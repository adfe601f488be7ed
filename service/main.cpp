// vellicor-service: the monitor's engine without a window, polling the transmitters of one
// serial line and publishing every row of the measurement record to an MQTT broker.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "monitor/MeasurementRecord.h"
#include "platform/SystemClock.h"
#include "service/Credentials.h"
#include "service/EngineHost.h"
#include "service/LeakAlarm.h"
#include "service/MosquittoPublisher.h"
#include "service/PublishPump.h"
#include "service/RecordJournal.h"
#include "service/ServiceConfig.h"
#include "trend/MeasurementCsvReader.h"

#ifndef VELLICOR_VERSION
#define VELLICOR_VERSION "0"
#endif

using namespace vellicor::service;

namespace {

constexpr std::string_view kUsage =
    "Usage: vellicor-service [OPTION] FILE\n"
    "Polls the transmitters of one serial line as the monitor does and publishes every row of\n"
    "the measurement record to an MQTT broker, with a leak alarm per transmitter.\n"
    "FILE is the TOML configuration (see vellicor-service(1)).\n"
    "\n"
    "  --check FILE  only check the configuration file, then exit\n"
    "  --help        show this help and exit\n"
    "  --version     show the version and exit\n"
    "\n"
    "Exit status: 0 after SIGTERM or SIGINT, 1 when the line cannot be served, 2 for a bad\n"
    "command line or configuration.\n";

void Note(const std::string& text) {
    std::fprintf(stderr, "vellicor-service: %s\n", text.c_str());
    std::fflush(stderr);
}

// Checks what the file alone cannot say: the credentials and the plain-text rule.
bool CheckBrokerAccess(const ServiceConfig& config, Credentials& credentials, bool warn) {
    const BrokerConfig& broker = config.broker;
    if (!broker.tls && !IsLoopbackHost(broker.host)) {
        if (!broker.allowPlaintext) {
            Note("refusing to send readings and credentials in plain text to " + broker.host +
                 ": set broker.tls = true, or broker.allow_plaintext = true to allow it");
            return false;
        }
        if (warn) {
            Note("warning: the connection to " + broker.host +
                 " is not encrypted (broker.allow_plaintext = true)");
        }
    }
    if (!broker.credentialsFile.empty()) {
        std::string error;
        if (!ReadCredentials(broker.credentialsFile, credentials, error)) {
            Note(error);
            return false;
        }
    }
    return true;
}

// Tells the alarms and the loop of each row as the engine records it.
class RowListener : public MeasurementListener {
  public:
    explicit RowListener(LeakAlarms& alarms) : alarms_(alarms) {}
    void OnMeasurement(const MeasurementRow& row) override {
        alarms_.Add(trend::ToTrendPoint(row));
        rowsAdded = true;
    }
    bool rowsAdded = false;

  private:
    LeakAlarms& alarms_;
};

// How late the publisher's own deadlines (the record's look, the cursor's write, a retry) may
// be met: the engine's clock ticks every second, and they ride on its wake-ups.
constexpr std::int64_t kPumpDeadlineSlackMs = 1000;

// How long the loop may sleep: until a timer is due or a descriptor is ready, at the latest at
// half the keepalive, so the client's pings and its wait for the broker's answer stay on time.
std::int64_t SleepMilliseconds(const ServiceConfig& config, EngineHost& engine,
                               const PublishPump& pump) {
    std::int64_t timeout =
        std::max<std::int64_t>(1000, std::int64_t{config.broker.keepaliveSeconds} * 500);
    if (const auto due = engine.Session().UntilNextDue()) {
        timeout = std::min<std::int64_t>(timeout, due->count());
    }
    if (const auto deadline = pump.NextDeadline()) {
        timeout =
            std::min(timeout, std::max<std::int64_t>(0, *deadline + kPumpDeadlineSlackMs -
                                                            platform::SteadyNowMilliseconds()));
    }
    return timeout;
}

// Whether the broker's socket has something to read, without waiting.
bool Readable(int socket) {
    pollfd p{socket, POLLIN, 0};
    return socket >= 0 && poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

// Sleeps until a stop signal, the engine's wake-up, the broker's socket or the timeout, then
// serves the socket; false for a stop signal or a wait that failed. Acknowledgements of rows
// that trickle in are taken at the next turn, not a wake-up each (watchBroker false): the
// socket is read then without asking first, a read that finds nothing costing what the question
// would. The broker closing the connection still wakes the loop.
bool WaitAndServeBroker(int signalFd, int wakeFd, std::int64_t timeout,
                        MosquittoPublisher& publisher, bool watchBroker) {
    pollfd fds[3] = {{signalFd, POLLIN, 0}, {wakeFd, POLLIN, 0}, {-1, 0, 0}};
    const int socket = publisher.Socket();
    if (socket >= 0) {
        fds[2] = {socket,
                  static_cast<short>(POLLRDHUP | (watchBroker ? POLLIN : 0) |
                                     (publisher.WantsWrite() ? POLLOUT : 0)),
                  0};
    }
    if (poll(fds, 3, static_cast<int>(timeout)) < 0 && errno != EINTR) {
        Note(std::string("poll: ") + std::strerror(errno));
        return false;
    }
    if (fds[0].revents & POLLIN) {
        return false;
    }
    if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(wakeFd, &count, sizeof count);
    }
    const bool readable =
        (fds[2].revents & (POLLIN | POLLRDHUP)) != 0 || (!watchBroker && socket >= 0);
    publisher.Service(readable, (fds[2].revents & POLLOUT) != 0,
                      (fds[2].revents & (POLLERR | POLLHUP)) != 0);
    return true;
}

int Run(const ServiceConfig& config, const Credentials& credentials) {
    std::error_code error;
    std::filesystem::create_directories(config.dataDir, error);
    std::filesystem::current_path(config.dataDir, error);
    if (error) {
        Note("the data directory " + config.dataDir.string() +
             " cannot be used: " + error.message());
        return 1;
    }

    // Signals come through the loop; the port threads inherit the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signalFd < 0 || wakeFd < 0) {
        Note(std::string("cannot wait for signals: ") + std::strerror(errno));
        return 1;
    }

    MosquittoLibrary library;
    MosquittoPublisher publisher(config.broker, credentials.user, credentials.password);
    const TopicBase topics{config.site, config.port};
    PumpOptions options;
    options.topics = topics;
    options.maxInFlight = config.broker.maxInFlight;
    PublishPump pump(publisher, options, &platform::SteadyNowMilliseconds, Note,
                     &RecordJournal::CurrentFile);
    LeakAlarms alarms(
        config.alarm, topics,
        [&pump](const std::string& topic, const std::string& payload) {
            pump.SetRetained(topic, payload);
        },
        Note);

    // The span of the alarm from what the record already holds.
    const std::int64_t now = platform::SystemNowMilliseconds();
    const auto spanMs = static_cast<std::int64_t>(config.alarm.driftSpanHours * 3600e3);
    for (const trend::TrendPoint& point :
         trend::ReadMeasurementCsv(RecordJournal::CurrentFile(), now - spanMs).points) {
        alarms.Add(point);
    }

    EngineHost engine;
    engine.Session().SetWakeHandler([wakeFd] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wakeFd, &one, sizeof one);
    });
    RowListener listener(alarms);
    AddMeasurementListener(&listener);
    std::string startError;
    if (!engine.Start(config.comNumber, config.addresses, startError)) {
        Note(startError);
        RemoveMeasurementListener(&listener);
        return 1;
    }
    std::string addressList;
    for (const int address : config.addresses) {
        if (!addressList.empty()) {
            addressList += ',';
        }
        addressList += std::to_string(address);
    }
    Note("polling " + config.port + " addresses " + addressList + ", publishing to " +
         config.broker.host + ":" + std::to_string(config.broker.port));
    pump.Start();

    for (;;) {
        engine.Session().RunDue();
        for (const std::string& box : engine.TakeBoxTexts()) {
            Note(box);
        }
        pump.Pump(listener.rowsAdded);
        listener.rowsAdded = false;

        // With nothing in flight the broker's rare messages (a ping's answer, a retained
        // message's acknowledgement) wake the loop, and no turn reads the socket in vain.
        const bool watchBroker = pump.WantsBrokerAtOnce() || pump.InFlight() == 0;
        if (!WaitAndServeBroker(signalFd, wakeFd, SleepMilliseconds(config, engine, pump),
                                publisher, watchBroker)) {
            break;
        }
    }

    // What the broker has acknowledged by now moves the cursor saved at the stop.
    publisher.Service(Readable(publisher.Socket()), false, false);
    // The engine's last records first, then what of them the broker takes within a moment.
    engine.Stop();
    RemoveMeasurementListener(&listener);
    pump.Pump();
    pump.Stop();
    publisher.Flush(1000);
    Note("stopped; " + std::to_string(pump.Cursor().seq) + " rows of " +
         RecordJournal::CurrentFile().string() + " acknowledged by the broker");
    close(wakeFd);
    close(signalFd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The time zone is read once, as in the monitor.
    setenv("TZ", ":/etc/localtime", 0);
    std::vector<std::string_view> args(argv + 1, argv + argc);
    bool checkOnly = false;
    std::string file;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help") {
            std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
            return 0;
        }
        if (args[i] == "--version") {
            std::printf("vellicor-service %s\n", VELLICOR_VERSION);
            return 0;
        }
        if (args[i] == "--check") {
            checkOnly = true;
        } else if (!args[i].empty() && args[i][0] == '-') {
            Note("unknown option " + std::string(args[i]) + " (see --help)");
            return 2;
        } else if (file.empty()) {
            file = args[i];
        } else {
            Note("one configuration file only (see --help)");
            return 2;
        }
    }
    if (file.empty()) {
        Note("no configuration file given (see --help)");
        return 2;
    }
    const auto loaded = LoadServiceConfig(file);
    if (const auto* error = std::get_if<ConfigError>(&loaded)) {
        Note(error->message);
        return 2;
    }
    ServiceConfig config = std::get<ServiceConfig>(loaded);
    // The service works in its data directory: files named relative to where it was started
    // are made absolute first.
    for (std::string* file : {&config.broker.caFile, &config.broker.certFile,
                              &config.broker.keyFile, &config.broker.credentialsFile}) {
        if (!file->empty()) {
            std::error_code ignored;
            *file = std::filesystem::absolute(*file, ignored).string();
        }
    }
    std::error_code cwdError;
    config.dataDir = std::filesystem::absolute(config.dataDir, cwdError);
    Credentials credentials;
    if (!CheckBrokerAccess(config, credentials, !checkOnly)) {
        return 2;
    }
    if (checkOnly) {
        std::printf("%s: OK\n", file.c_str());
        return 0;
    }
    return Run(config, credentials);
}
