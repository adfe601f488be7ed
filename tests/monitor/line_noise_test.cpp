// Continuous noise on the line: a byte that passes as the slave address stops the reply
// time-out and opens a frame, and every further byte keeps it open, so the reading waits as long
// as the noise lasts and goes on within 5 s of quiet.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "tests/support/MonitorTestbed.h"

namespace {

using namespace std::chrono_literals;
using vellicor::testing::MonitorTestbed;
using vellicor::testing::VirtualTime;

constexpr char16_t kReply[] = u"01 04 08 17 70 09 2E 0F 0A 17 2A 50 86 ";

TEST(LineNoise, PollingWaitsWhileNoiseLastsAndGoesOnWithinFiveSecondsOfQuiet) {
    MonitorTestbed bed;
    bed.Line().Transmitter(1).Config().faults.silent = true;
    ASSERT_TRUE(bed.OpenPort());
    bed.Session().AdvanceTo(500ms);
    ASSERT_TRUE(bed.StartReading(u"1"));
    // A minute of noise, a byte every 200 ms, the slave's address among the others.
    std::vector<std::uint8_t> noise;
    for (int i = 0; i < 300; ++i) {
        noise.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 0x01 : 0x5A + i % 7));
    }
    bed.Line().InjectAt(1, 600ms, noise, 200ms);
    const VirtualTime quietFrom = 600ms + 299 * 200ms;

    // Far past the 15 s reply time-out and the 4 s cycle: still the first request, no record.
    bed.Session().AdvanceTo(quietFrom);
    ASSERT_EQ(bed.Line().LastDeliveryOn(1), quietFrom);
    EXPECT_EQ(bed.Line().Writes().size(), 1u);
    EXPECT_FALSE(bed.LogExists());

    bed.Line().Transmitter(1).Config().faults.silent = false;
    bed.Session().AdvanceTo(quietFrom + 5s);
    const auto writes = bed.Line().Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_LE(writes[1].at, quietFrom + 5s);
    bed.Session().AdvanceTo(quietFrom + 7s);
    const std::u16string log = bed.LogText();
    EXPECT_NE(log.find(u" Rx:\n\n Error: No Response( wait time is over )!\n ( 2 )"),
              std::u16string::npos);
    EXPECT_NE(log.find(u"( 2 )SerialPort: COM1; UnitID: 1 \n Tx: 01 04 00 00 00 04 F1 C9 \n Rx:" +
                       std::u16string(kReply) + u"\n"),
              std::u16string::npos);
}

}  // namespace
