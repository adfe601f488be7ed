// A long run of the monitor polling a transmitter that now and then goes silent, answers with a
// wrong CRC or with an exception, on the virtual clock: polling never stalls, the log's records
// are numbered without a gap and its bytes are exactly the blocks the line's exchanges call for,
// the history panel stays within its bound and memory stays flat.
//
// One virtual hour by default (./test); VELLICOR_SOAK_HOURS=24 (./run soak) for a day.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "resources/ControlIds.h"
#include "tests/soak/ExpectedLog.h"
#include "tests/soak/HeapInUse.h"
#include "tests/support/MonitorTestbed.h"

namespace {

using namespace std::chrono_literals;
using vellicor::testing::Exchange;
using vellicor::testing::LineDelivery;
using vellicor::testing::LineWrite;
using vellicor::testing::MonitorTestbed;
using vellicor::testing::VirtualTime;
using Minutes = std::chrono::minutes;

// The history panel never holds more than this many characters, whatever entries come.
constexpr std::size_t kPanelBound = 20000;
// Allowed growth of the heap from the end of the first sixth of the run to its end.
constexpr std::size_t kHeapGrowthAllowance = 256 << 10;
// The longest pause between two requests: a reply time-out (15 s), then the cycle pause (3 s).
constexpr VirtualTime kLongestRequestGap = 18s + 100ms;

// The log's text for a failure message.
std::string Narrow(const std::string& utf16le) {
    std::string text;
    for (char16_t c : vellicor::testing::DecodeUtf16Le(utf16le)) {
        text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return text;
}

enum class Fault { kNone, kSilent, kBadCrc, kException };

struct Episode {
    VirtualTime from{0};
    Fault fault = Fault::kNone;
};

// Healthy stretches of 2 to 20 minutes between faults: silences of 1 to 6 minutes, a few
// replies with a wrong CRC, a few exceptions, the first two of each kind in that order; and
// once, from minute 20, exceptions for 15 minutes (about 225 cycles of request entries alone).
std::vector<Episode> FaultSchedule(VirtualTime end) {
    std::mt19937 random(15);
    auto between = [&](auto low, auto high) {
        return VirtualTime(std::uniform_int_distribution<std::int64_t>(
            VirtualTime(low).count(), VirtualTime(high).count())(random));
    };
    std::vector<Episode> episodes{{0ms, Fault::kNone}};
    VirtualTime t = between(2min, 5min);
    bool longExceptionsDone = false;
    int faults = 0;
    while (t < end) {
        if (!longExceptionsDone && t >= 20min) {
            episodes.push_back({t, Fault::kException});
            t += 15min;
            longExceptionsDone = true;
        } else {
            const auto fault =
                ++faults <= 2
                    ? static_cast<Fault>(faults)
                    : static_cast<Fault>(std::uniform_int_distribution<int>(1, 3)(random));
            episodes.push_back({t, fault});
            t += fault == Fault::kSilent ? between(1min, 6min) : between(8s, 40s);
        }
        episodes.push_back({t, Fault::kNone});
        t += faults <= 2 ? between(2min, 5min) : between(2min, 20min);
    }
    return episodes;
}

void Apply(vellicor::sim::TransmitterModel& transmitter, Fault fault) {
    auto& faults = transmitter.Config().faults;
    faults = {};
    faults.silent = fault == Fault::kSilent;
    faults.badCrc = fault == Fault::kBadCrc;
    if (fault == Fault::kException) {
        faults.exceptionCode = 4;  // slave device failure
    }
}

// Reads the log a piece at a time and holds the exchanges not yet found in it: what the
// fixture keeps stays bounded however long the run.
class LogFollower {
  public:
    explicit LogFollower(MonitorTestbed& bed) : bed_(bed) {}

    // Takes the line's new records, then checks the bytes the log has gained since the last
    // call against the blocks of the exchanges in order.
    void Check() {
        auto [writes, deliveries] = bed_.Line().TakeRecords();
        std::size_t d = 0;
        for (const LineWrite& write : writes) {
            // Bytes before this write belong to the exchange before it.
            for (; d < deliveries.size() && deliveries[d].at < write.at; ++d) {
                AddDelivery(deliveries[d]);
            }
            if (lastRequestAt_) {
                const VirtualTime gap = write.at - *lastRequestAt_;
                longestGap_ = std::max(longestGap_, gap);
                EXPECT_LE(gap, kLongestRequestGap) << "polling stalled before " << write.at;
            }
            pending_.push_back({write, {}});
            lastRequestAt_ = write.at;
            ++requests_;
        }
        for (; d < deliveries.size(); ++d) {
            AddDelivery(deliveries[d]);
        }

        const std::string added = ReadFrom(offset_);
        std::size_t at = 0;
        if (offset_ == 0) {
            // A new file begins with the line of its creation time.
            const std::string header = vellicor::testing::Utf16Le("File saved time: ");
            ASSERT_EQ(added.compare(0, header.size(), header), 0) << "no header";
            const std::size_t end = added.find(std::string("\n\0", 2), header.size());
            ASSERT_NE(end, std::string::npos);
            at = end + 2;
        }
        // Every exchange but the newest is over; the newest is logged once its cycle ends.
        while (!pending_.empty() && at < added.size()) {
            const int number = nextNumber_;
            const std::string block = vellicor::testing::ExpectedBlock(number, pending_.front());
            if (added.compare(at, block.size(), block) != 0) {
                ADD_FAILURE() << "log block " << number << " differs at file offset "
                              << offset_ + at << ": expected\n"
                              << Narrow(block) << "\nfound\n"
                              << Narrow(added.substr(at, block.size() + 40));
                return;
            }
            ++verdicts_[static_cast<int>(vellicor::testing::Judge(pending_.front().reply))];
            at += block.size();
            ++nextNumber_;
            pending_.erase(pending_.begin());
        }
        ASSERT_EQ(at, added.size()) << "the log holds more than the line's exchanges";
        offset_ += at;
        // Only the exchange of the cycle still running is left.
        ASSERT_LE(pending_.size(), 1u);
    }

    int Logged() const { return nextNumber_ - 1; }
    int Requests() const { return requests_; }
    const int* Verdicts() const { return verdicts_; }
    VirtualTime LongestGap() const { return longestGap_; }

  private:
    void AddDelivery(const LineDelivery& delivery) {
        if (delivery.port == 1 && !pending_.empty()) {
            pending_.back().reply.push_back(delivery.byte);
        }
    }

    std::string ReadFrom(std::size_t offset) const {
        std::ifstream file(bed_.LogPath(), std::ios::binary);
        file.seekg(static_cast<std::streamoff>(offset));
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    MonitorTestbed& bed_;
    std::vector<Exchange> pending_;
    std::optional<VirtualTime> lastRequestAt_;
    std::size_t offset_ = 0;
    int nextNumber_ = 1;
    int requests_ = 0;
    int verdicts_[3] = {};
    VirtualTime longestGap_{0};
};

int SoakHours() {
    const char* hours = std::getenv("VELLICOR_SOAK_HOURS");
    const int value = hours != nullptr ? std::atoi(hours) : 1;
    return value > 0 ? value : 1;
}

TEST(PollingSoak, FaultyTransmitterForHoursKeepsLogWholeAndMemoryFlat) {
    const VirtualTime end = std::chrono::hours(SoakHours());
    const VirtualTime checkEvery = 10min;
    const std::vector<Episode> schedule = FaultSchedule(end);

    MonitorTestbed bed;
    auto& session = bed.Session();
    auto& transmitter = bed.Line().Transmitter(1);
    ASSERT_TRUE(bed.OpenPort());
    ASSERT_TRUE(bed.StartReading(u"1"));

    LogFollower log(bed);
    std::size_t episode = 0;
    std::size_t panelLargest = 0;
    VirtualTime panelLargestAt{0};
    std::optional<std::size_t> heapBaseline;
    std::size_t heapLargest = 0;
    VirtualTime nextCheck = checkEvery;

    while (session.Now() < end) {
        while (episode < schedule.size() && schedule[episode].from <= session.Now()) {
            Apply(transmitter, schedule[episode++].fault);
        }
        // One second at a time, so the panel is seen at its largest.
        session.Advance(1s);
        const std::size_t panel = session.Text(bed.Dlg(), IDC_HISTORY).size();
        if (panel > panelLargest) {
            panelLargest = panel;
            panelLargestAt = session.Now();
        }
        ASSERT_LE(panel, kPanelBound) << "history panel at " << session.Now();
        ASSERT_LE(bed.Dlg().CommHistory.size(), 1u);
        if (session.Now() >= nextCheck) {
            nextCheck += checkEvery;
            log.Check();
            if (::testing::Test::HasFatalFailure() || ::testing::Test::HasFailure()) {
                return;
            }
            const std::size_t heap = vellicor::testing::HeapInUse();
            if (!heapBaseline && session.Now() >= end / 6) {
                heapBaseline = heap;
            }
            if (heapBaseline) {
                heapLargest = std::max(heapLargest, heap);
            }
        }
    }
    log.Check();

    const int* verdicts = log.Verdicts();
    std::cout << "soak: " << SoakHours() << " h virtual, " << log.Requests() << " requests, "
              << log.Logged() << " records logged (" << verdicts[2] << " accepted, " << verdicts[1]
              << " rejected, " << verdicts[0] << " no response), longest gap "
              << log.LongestGap().count() << " ms, panel largest " << panelLargest
              << " characters at " << panelLargestAt.count() / 1000 << " s, heap "
              << heapBaseline.value_or(0) << " -> " << heapLargest << " bytes\n";

    // Every cycle's record is in the log, and all three faults were met.
    EXPECT_GE(log.Logged(), log.Requests() - 1);
    EXPECT_GT(verdicts[0], 0);
    EXPECT_GT(verdicts[1], 0);
    EXPECT_GT(verdicts[2], log.Requests() / 2);
    ASSERT_TRUE(heapBaseline.has_value());
    EXPECT_LE(heapLargest, *heapBaseline + kHeapGrowthAllowance);
}

}  // namespace
