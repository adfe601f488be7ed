/*
 * Keeps a sliding span of trend points for each transmitter address and derives two alarms from
 * it: density drift per year and low density. Add stores a point, moves the span's start and calls
 * Evaluate, which updates the state, logs changes and hands a JSON payload to the retain callback.
 * Time comes from the points themselves, not from a clock, so each address's points must arrive in
 * time order.
 */
#include "service/LeakAlarm.h"

#include <cmath>
#include <cstdio>
#include <span>

#include "trend/DensityDrift.h"

namespace vellicor::service {
namespace {

// Two decimals for both log and JSON: -0.456 becomes "-0.46".
std::string Figure(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

// The span is turned from hours into milliseconds once, to match the points' time stamps: 24 h
// gives 86400000.
LeakAlarms::LeakAlarms(AlarmConfig config, TopicBase topics, Retain retain, Log log)
    : config_(config),
      topics_(std::move(topics)),
      retain_(std::move(retain)),
      log_(std::move(log)),
      spanMs_(static_cast<std::int64_t>(config.driftSpanHours * 3600.0 * 1000.0)) {}

// Null means that no point has been added for this address.
const LeakAlarms::State* LeakAlarms::StateOf(int address) const {
    const auto it = transmitters_.find(address);
    return it == transmitters_.end() ? nullptr : &it->second.state;
}

void LeakAlarms::Add(const trend::TrendPoint& point) {
    Transmitter& t = transmitters_[point.slaveAddress];
    // At an address's first point the density is set to NaN, which stands for "not known yet"; a
    // zero would count as a low density.
    if (t.points.empty() && !t.state.driftWorkedOutAt) {
        t.state.density = std::nan("");
    }
    t.points.push_back(point);
    // A point exactly at the start of the span stays in. The loop stops at the first such point,
    // which is why the order in time matters.
    const std::int64_t from = point.unixMilliseconds - spanMs_;
    while (t.first < t.points.size() && t.points[t.first].unixMilliseconds < from) {
        ++t.first;
    }
    // Points before the span go in blocks, so the vector neither grows nor moves at each row.
    if (t.first > 1024 && t.first * 2 > t.points.size()) {
        // With 1025 expired points out of 2000, 2050 exceeds 2000 and the block is erased, leaving
        // 975. first must return to 0 because it indexes the shortened vector.
        t.points.erase(t.points.begin(), t.points.begin() + static_cast<std::ptrdiff_t>(t.first));
        t.first = 0;
    }
    Evaluate(point.slaveAddress, t, point.unixMilliseconds);
}

void LeakAlarms::Evaluate(int address, Transmitter& t, std::int64_t now) {
    State& s = t.state;
    const trend::TrendPoint& last = t.points.back();
    const double density = last.values[trend::kDensity];
    // A point without a density keeps the last known one, so a gap in the readings does not clear
    // the low alarm.
    if (!std::isnan(density)) {
        s.density = density;
    }
    const bool wasDrift = s.drift;
    const bool wasLow = s.low;
    // The drift is worked out over the whole span, so it runs at the first point and then once
    // kDriftEveryMs has passed; between runs the former result and alarm stand.
    if (!s.driftWorkedOutAt || now - *s.driftWorkedOutAt >= kDriftEveryMs) {
        const std::span<const trend::TrendPoint> span(t.points.data() + t.first,
                                                      t.points.size() - t.first);
        const trend::DensityDrift drift = trend::ComputeDensityDrift(span, now - spanMs_, now);
        s.percentPerYear = drift.percentPerYear;
        s.points = drift.points;
        s.driftWorkedOutAt = now;
        // Falling density is negative drift: with a limit of -2, a drift of -2.5 raises the alarm
        // and -1.5 does not. When no drift can be computed the alarm is off.
        s.drift = drift.percentPerYear && *drift.percentPerYear <= config_.driftPercentPerYear;
    }
    // A limit of 0 or less turns this alarm off, and a density equal to the limit does not raise
    // it.
    s.low =
        config_.densityLowKgM3 > 0 && !std::isnan(s.density) && s.density < config_.densityLowKgM3;

    const std::string who = topics_.port + " address " + std::to_string(address);
    if (s.drift != wasDrift) {
        log_(s.drift ? who + ": leak alarm: density drift " + Figure(*s.percentPerYear) +
                           " %/year over " + Figure(config_.driftSpanHours) + " h (alarm at " +
                           Figure(config_.driftPercentPerYear) + ")"
                     : who + ": leak alarm cleared: density drift " +
                           (s.percentPerYear ? Figure(*s.percentPerYear) + " %/year"
                                             : std::string("not known")));
    }
    if (s.low != wasLow) {
        log_(s.low ? who + ": low density alarm: " + Figure(s.density) + " kg/m3 (alarm below " +
                         Figure(config_.densityLowKgM3) + ")"
                   : who + ": low density alarm cleared: " + Figure(s.density) + " kg/m3");
    }
    // Published at the first evaluation and then only when an alarm changes, so the retained
    // figures are those of the last change, not of the latest point.
    if (!s.published || s.drift != wasDrift || s.low != wasLow) {
        s.published = true;
        retain_(topics_.Alarm(address), Payload(s));
    }
}

// Unknown figures are written as null, since JSON has no NaN.
std::string LeakAlarms::Payload(const State& s) const {
    std::string json =
        std::string("{\"active\":") + (s.drift || s.low ? "true" : "false") +
        ",\"drift\":" + (s.drift ? "true" : "false") +
        ",\"low_density\":" + (s.low ? "true" : "false") + ",\"drift_percent_per_year\":" +
        (s.percentPerYear ? Figure(*s.percentPerYear) : std::string("null")) +
        ",\"drift_points\":" + std::to_string(s.points) +
        ",\"drift_span_hours\":" + Figure(config_.driftSpanHours) +
        ",\"density_kg_m3\":" + (std::isnan(s.density) ? std::string("null") : Figure(s.density)) +
        "}";
    return json;
}

}  // namespace vellicor::service
