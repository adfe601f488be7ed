// Memory of the service's own parts over a long run on a virtual clock: the publisher pump and
// the leak alarms fed a row every 2 s (three transmitters), the broker down every other hour,
// so each reconnection replays an hour of the record. Prints the heap in use every hour; after
// the alarm span has filled, it must stay flat.
//
//     service_soak_bench [HOURS]   (default 48; the alarm span is 24 h)

#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "monitor/MeasurementFormat.h"
#include "service/LeakAlarm.h"
#include "service/MessagePublisher.h"
#include "service/PublishPump.h"

using namespace vellicor::service;

namespace {

// A broker that acknowledges every message at once while it is up.
class InstantBroker : public MessagePublisher {
  public:
    bool Connect(const WillMessage&, std::string& error) override {
        if (!reachable) {
            error = "down";
            return false;
        }
        up = true;
        handlers_.connected(true, {});
        return true;
    }
    void Disconnect() override { up = false; }
    int Publish(const std::string&, const std::string&, bool) override {
        if (!up) {
            return -1;
        }
        ++published;
        pendingAcks.push_back(++lastId);
        return lastId;
    }
    void Serve() {
        while (!pendingAcks.empty()) {
            const int id = pendingAcks.front();
            pendingAcks.erase(pendingAcks.begin());
            handlers_.acknowledged(id);
        }
    }
    void GoDown() {
        reachable = false;
        if (up) {
            up = false;
            pendingAcks.clear();
            handlers_.disconnected("down");
        }
    }
    bool reachable = true;
    bool up = false;
    std::uint64_t published = 0;
    std::vector<int> pendingAcks;

  private:
    int lastId = 0;
};

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;  // small blocks and mapped large ones
}

}  // namespace

int main(int argc, char** argv) {
    const int hours = argc > 1 ? std::max(1, std::atoi(argv[1])) : 48;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vellicor-soak-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path record = dir / "measurements.csv";
    std::ofstream out(record, std::ios::binary);
    out << measurement::kHeader << measurement::kLineEnd;
    out.flush();

    std::int64_t now = 0;
    InstantBroker broker;
    PumpOptions options;
    options.topics = {"soak", "COM5"};
    PublishPump pump(
        broker, options, [&now] { return now; }, [](const std::string&) {},
        [&record] { return record; });
    LeakAlarms alarms(
        AlarmConfig{}, options.topics,
        [&pump](const std::string& topic, const std::string& payload) {
            pump.SetRetained(topic, payload);
        },
        [](const std::string&) {});
    pump.Start();

    constexpr std::int64_t kStepMs = 2000;
    constexpr std::int64_t kHourMs = 3600 * 1000;
    const std::int64_t epoch = 1714550400000;
    std::printf("hour  heap_bytes  published  cursor\n");
    for (std::int64_t step = 0; step * kStepMs < hours * kHourMs; ++step) {
        now = step * kStepMs;
        const int address = 1 + static_cast<int>(step % 3);
        const double density = 38.5 - 0.0000001 * static_cast<double>(step) * address;
        MeasurementRow row;
        row.unixMilliseconds = epoch + now;
        row.comNumber = 5;
        row.slaveAddress = address;
        char value[16];
        std::snprintf(value, sizeof value, "%.2f", density);
        row.p20 = "5.93";
        row.temperature = "23.5";
        row.pressure = "6.00";
        row.density = value;
        out << measurement::FormatRow(row);
        out.flush();
        alarms.Add(trend::ToTrendPoint(row));

        // Down in every odd hour.
        const bool down = (now / kHourMs) % 2 == 1;
        if (down && broker.reachable) {
            broker.GoDown();
        } else if (!down) {
            broker.reachable = true;
        }
        pump.Pump();
        broker.Serve();
        if (now % kHourMs == kHourMs - kStepMs) {
            std::printf("%4lld  %10zu  %9llu  %6llu\n", static_cast<long long>(now / kHourMs + 1),
                        HeapInUse(), static_cast<unsigned long long>(broker.published),
                        static_cast<unsigned long long>(pump.Cursor().seq));
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}
