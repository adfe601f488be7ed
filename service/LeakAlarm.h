#pragma once
// The leak alarm of each transmitter: the density's drift over the configured span (the trend
// window's least-squares figure) at or below the threshold, or the density below an absolute
// limit. Each change of state is one line of the journal and one retained message.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "service/ReadingPayload.h"
#include "service/ServiceConfig.h"
#include "trend/TrendPoint.h"

namespace vellicor::service {

class LeakAlarms {
  public:
    using Retain = std::function<void(const std::string& topic, const std::string& payload)>;
    using Log = std::function<void(const std::string&)>;

    LeakAlarms(AlarmConfig config, TopicBase topics, Retain retain, Log log);

    // The drift is worked out again at most this often per transmitter (the low limit at every
    // point): a day's drift does not change within a minute.
    static constexpr std::int64_t kDriftEveryMs = 60 * 1000;

    // A point of the record, in time order per address; earlier points seed the span at start.
    void Add(const trend::TrendPoint& point);

    struct State {
        bool drift = false;
        bool low = false;
        std::optional<double> percentPerYear;
        int points = 0;
        double density = 0;  // the last density value; NaN: none yet
        bool published = false;
        std::optional<std::int64_t> driftWorkedOutAt;
    };
    const State* StateOf(int address) const;

  private:
    struct Transmitter {
        std::vector<trend::TrendPoint> points;  // from `first` on: the span
        std::size_t first = 0;
        State state;
    };
    void Evaluate(int address, Transmitter& t, std::int64_t now);
    std::string Payload(const State& s) const;

    AlarmConfig config_;
    TopicBase topics_;
    Retain retain_;
    Log log_;
    std::int64_t spanMs_;
    std::map<int, Transmitter> transmitters_;
};

}  // namespace vellicor::service
