// The leak alarm: set by a steady fall of the density over the span, cleared when it stops,
// the low-density limit, one journal line and one retained message per change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "service/LeakAlarm.h"

namespace vellicor::service {
namespace {

using ::testing::HasSubstr;

constexpr std::int64_t kStart = 1714550400000;
constexpr std::int64_t kMinute = 60 * 1000;
constexpr double kYearMinutes = 365.0 * 24 * 60;  // the trend's year

trend::TrendPoint Point(int address, std::int64_t minute, double density) {
    trend::TrendPoint p;
    p.unixMilliseconds = kStart + minute * kMinute;
    p.slaveAddress = static_cast<std::uint8_t>(address);
    p.values = {5.93, 23.5, 6.0, density};
    return p;
}

struct Published {
    std::string topic;
    std::string payload;
};

class LeakAlarmTest : public ::testing::Test {
  protected:
    LeakAlarms Make(AlarmConfig config) {
        return LeakAlarms(
            config, TopicBase{"plant-a", "COM5"},
            [this](const std::string& t, const std::string& p) {
                published_.push_back({t, p});
            },
            [this](const std::string& line) { log_.push_back(line); });
    }
    std::vector<Published> published_;
    std::vector<std::string> log_;
};

TEST_F(LeakAlarmTest, ASteadyFallRaisesTheAlarmAndItsEndClearsIt) {
    AlarmConfig config;
    config.driftSpanHours = 2;
    LeakAlarms alarms = Make(config);
    // Two hours at a fall of 10 % per year, one point a minute.
    const double fallPerMinute = 38.5 * 0.10 / kYearMinutes;
    for (int minute = 0; minute <= 120; ++minute) {
        alarms.Add(Point(2, minute, 38.5 - fallPerMinute * minute));
    }
    ASSERT_NE(alarms.StateOf(2), nullptr);
    EXPECT_TRUE(alarms.StateOf(2)->drift);
    EXPECT_NEAR(*alarms.StateOf(2)->percentPerYear, -10.0, 0.1);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_THAT(log_[0], HasSubstr("COM5 address 2: leak alarm: density drift -10.0"));
    // First the state without alarm (too few points), then the alarm, retained per address.
    ASSERT_EQ(published_.size(), 2u);
    EXPECT_EQ(published_[0].topic, "vellicor/plant-a/COM5/2/alarm");
    EXPECT_THAT(published_[0].payload, HasSubstr("\"active\":false"));
    EXPECT_THAT(published_[1].payload, HasSubstr("\"active\":true,\"drift\":true"));
    EXPECT_THAT(published_[1].payload, HasSubstr("\"drift_percent_per_year\":-10.0"));

    // The leak is mended: the density stays. Once the fall has left the span, the alarm clears.
    const double mended = 38.5 - fallPerMinute * 120;
    for (int minute = 121; minute <= 300; ++minute) {
        alarms.Add(Point(2, minute, mended));
    }
    EXPECT_FALSE(alarms.StateOf(2)->drift);
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_THAT(log_[1], HasSubstr("COM5 address 2: leak alarm cleared"));
    EXPECT_THAT(published_.back().payload, HasSubstr("\"active\":false"));
    EXPECT_EQ(published_.size(), 3u);
}

TEST_F(LeakAlarmTest, EachTransmitterHasItsOwnAlarmAndGapsAreNoValues) {
    AlarmConfig config;
    config.driftSpanHours = 1;
    LeakAlarms alarms = Make(config);
    const double fallPerMinute = 38.5 * 0.50 / kYearMinutes;
    for (int minute = 0; minute <= 60; ++minute) {
        alarms.Add(Point(1, minute, 38.5));
        alarms.Add(
            Point(3, minute, minute % 5 == 0 ? std::nan("") : 38.5 - fallPerMinute * minute));
    }
    EXPECT_FALSE(alarms.StateOf(1)->drift);
    EXPECT_TRUE(alarms.StateOf(3)->drift);
    EXPECT_EQ(log_.size(), 1u);
}

TEST_F(LeakAlarmTest, TheLowDensityLimit) {
    AlarmConfig config;
    config.densityLowKgM3 = 30;
    LeakAlarms alarms = Make(config);
    alarms.Add(Point(1, 0, 30.5));
    alarms.Add(Point(1, 1, 29.9));
    EXPECT_TRUE(alarms.StateOf(1)->low);
    alarms.Add(Point(1, 2, std::nan("")));  // no reply: the last value holds
    EXPECT_TRUE(alarms.StateOf(1)->low);
    alarms.Add(Point(1, 3, 31));
    EXPECT_FALSE(alarms.StateOf(1)->low);
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_THAT(log_[0], HasSubstr("low density alarm: 29.90 kg/m3 (alarm below 30.00)"));
    EXPECT_THAT(log_[1], HasSubstr("low density alarm cleared"));
    EXPECT_EQ(published_.size(), 3u);
}

}  // namespace
}  // namespace vellicor::service
