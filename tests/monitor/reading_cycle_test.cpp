// The read sequencer's polling cycle: which slots of which open ports it asks, in what order,
// and what stopping and restarting the reading does to it.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "resources/ControlIds.h"
#include "tests/support/MonitorTestbed.h"

namespace {

using namespace std::chrono_literals;
using vellicor::testing::LineWrite;
using vellicor::testing::MonitorTestbed;

std::vector<int> SlavesAsked(const std::vector<LineWrite>& writes) {
    std::vector<int> slaves;
    for (const LineWrite& write : writes) {
        slaves.push_back(write.bytes.at(0));
    }
    return slaves;
}

TEST(ReadingCycle, AnotherAddressTakesThePreviousOneOutOfThePolling) {
    MonitorTestbed::Options options;
    options.transmitters = {};  // nothing answers: every request waits 15 s
    MonitorTestbed bed(options);
    ASSERT_TRUE(bed.OpenPort());
    ASSERT_TRUE(bed.StartReading(u"5"));
    ASSERT_TRUE(bed.StopReading());
    bed.Session().Advance(20s);
    const std::size_t before = bed.Line().Writes().size();
    ASSERT_EQ(before, 1u);

    ASSERT_TRUE(bed.StartReading(u"7"));
    bed.Session().Advance(40s);  // a cycle is 18 s without replies
    const std::vector<LineWrite> writes = bed.Line().Writes();
    EXPECT_EQ(SlavesAsked({writes.begin() + before, writes.end()}), (std::vector<int>{7, 7, 7}));
}

TEST(ReadingCycle, VisitsEverySelectedSlotOfEveryOpenPortInOrder) {
    MonitorTestbed::Options options;
    options.comNumbers = {1, 2};
    options.transmitters = {};
    MonitorTestbed bed(options);
    vellicor::sim::TransmitterConfig seven;
    seven.address = 7;
    bed.Line().AttachTransmitter(1, seven);
    vellicor::sim::TransmitterConfig nine;
    nine.address = 9;
    bed.Line().AttachTransmitter(2, nine);
    // COM1 knows 5 (not polled) and 7; COM2 polls 9.
    CVellicorApp& app = bed.App();
    app.stationTables[0].stations[0].address = 5;
    app.stationTables[0].stations[1].address = 7;
    app.stationTables[0].stations[1].pollEnabled = 1;
    app.stationTables[1].stations[0].address = 9;
    app.stationTables[1].stations[0].pollEnabled = 1;
    ASSERT_EQ(app.OpenPortByIndex(1), 0);
    ASSERT_TRUE(bed.OpenPort(0));
    ASSERT_TRUE(bed.StartReading(u"7"));

    bed.Session().AdvanceTo(3000ms);
    const std::vector<LineWrite> writes = bed.Line().Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].port, 1u);
    EXPECT_EQ(writes[0].bytes[0], 7);
    EXPECT_EQ(writes[1].port, 2u);
    EXPECT_EQ(writes[1].bytes[0], 9);
    // The second request goes out in the event that ends the first transaction.
    EXPECT_EQ(writes[1].at, *bed.Line().LastDeliveryOn(1) + 1000ms);

    // One log write at the end of the cycle, its records numbered on.
    const std::u16string log = bed.LogText();
    EXPECT_NE(log.find(u"( 1 )SerialPort: COM1; UnitID: 7 \n"), std::u16string::npos);
    EXPECT_NE(log.find(u"( 2 )SerialPort: COM2; UnitID: 9 \n"), std::u16string::npos);
    // The display shows the operator's transmitter, 7 on COM1 (default values), not COM2's.
    EXPECT_EQ(bed.Text(IDC_PRESSURE), u"6.00");

    bed.Session().AdvanceTo(*bed.Line().LastDeliveryOn(2) + 4000ms);
    ASSERT_EQ(bed.Line().Writes().size(), 3u);
    EXPECT_EQ(bed.Line().Writes()[2].bytes[0], 7);
}

TEST(ReadingCycle, FullTableOf243SlotsIsAskedSlotBySlot) {
    MonitorTestbed::Options options;
    options.transmitters = {};
    MonitorTestbed bed(options);
    auto& stations = bed.App().stationTables[0].stations;
    for (int slot = 0; slot < 243; ++slot) {
        stations[slot].address = static_cast<std::uint8_t>(slot + 1);
        stations[slot].pollEnabled = 1;
    }
    ASSERT_TRUE(bed.OpenPort());
    ASSERT_TRUE(bed.StartReading(u"1"));

    bed.Session().Advance(243 * 15s + 2999ms);
    std::vector<int> expected;
    for (int slave = 1; slave <= 243; ++slave) {
        expected.push_back(slave);
    }
    EXPECT_EQ(SlavesAsked(bed.Line().Writes()), expected);
    EXPECT_NE(bed.LogText().find(u"( 243 )SerialPort: COM1; UnitID: 243 \n"), std::u16string::npos);
    bed.Session().Advance(1ms);
    EXPECT_EQ(bed.Line().Writes().size(), 244u);
}

TEST(ReadingCycle, StopWhileARequestIsInFlightStillShowsItsReply) {
    MonitorTestbed bed;
    ASSERT_TRUE(bed.OpenPort());
    ASSERT_TRUE(bed.StartReading(u"1"));
    ASSERT_TRUE(bed.StopReading());

    bed.Session().Advance(1100ms);
    EXPECT_EQ(bed.Text(IDC_PRESSURE), u"6.00");
    // Reading is off: only the idle tick runs, and the unfinished cycle is not logged.
    bed.Session().Advance(20s);
    EXPECT_EQ(bed.Line().Writes().size(), 1u);
    EXPECT_FALSE(bed.LogExists());
}

}  // namespace
