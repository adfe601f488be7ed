// When a reply's bytes count, with the port thread pausing on the virtual clock before it hands
// the rest of a reply over, as it does on a real line: a first byte counts at the moment it was
// read, and bytes that came before a request was queued are not taken for its reply. Both ways a
// request goes out: written by the port thread, or at once by the window's thread while the port
// thread waits (as on Linux).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/VellicorDlg.h"
#include "monitor/CommLog.h"
#include "resources/ControlIds.h"
#include "tests/support/LogBlocks.h"
#include "tests/support/MonitorTestbed.h"

namespace {

using vellicor::testing::Block;

using namespace std::chrono_literals;
using vellicor::testing::MonitorTestbed;
using vellicor::testing::VirtualTime;

constexpr UINT_PTR kCycleTimer = 1224;
const std::vector<std::uint8_t> kReply = {0x01, 0x04, 0x08, 0x17, 0x70, 0x09, 0x2E,
                                          0x0F, 0x0A, 0x17, 0x2A, 0x50, 0x86};
const std::u16string kReplyHex = u"01 04 08 17 70 09 2E 0F 0A 17 2A 50 86 ";
const std::u16string kNoResponseLog = u"\n Error: No Response( wait time is over )!\n ";

std::u16string LogBody(const MonitorTestbed& bed) {
    const std::u16string text = bed.LogText();
    return text.substr(text.find(u'\n') + 1);
}

MonitorTestbed::Options SilentCom1() {
    MonitorTestbed::Options options;
    options.transmitters = {};
    return options;
}

// The device lets the window's thread write a request at once.
void WriteRequestsAtOnce(MonitorTestbed& bed) {
    bed.Line().Port(1).WriteAtOnceUpTo(512);
}

struct FirstByteCase {
    std::chrono::milliseconds afterRequest;  // when the reply's first byte becomes readable
    bool accepted;
    bool writtenAtOnce = false;
};

class ReplyTimeOutEdge : public ::testing::TestWithParam<FirstByteCase> {};

TEST_P(ReplyTimeOutEdge, AFirstByteCountsAtTheMomentItWasRead) {
    MonitorTestbed bed(SilentCom1());
    bed.Line().LetPortThreadsPause();
    if (GetParam().writtenAtOnce) {
        WriteRequestsAtOnce(bed);
    }
    ASSERT_TRUE(bed.OpenPort());
    bed.Session().AdvanceTo(500ms);
    ASSERT_TRUE(bed.StartReading(u"1"));
    ASSERT_EQ(bed.Line().Writes().size(), 1u);
    const VirtualTime requested = bed.Line().Writes()[0].at;
    // The reply as a transmitter sends it: a byte a millisecond.
    bed.Line().InjectAt(1, requested + GetParam().afterRequest, kReply, 1ms);

    bed.Session().AdvanceTo(requested + GetParam().afterRequest + 1100ms);
    if (GetParam().accepted) {
        EXPECT_EQ(bed.Text(IDC_PRESSURE), u"6.00");
        EXPECT_EQ(LogBody(bed), Block(1, kReplyHex, u""));
    } else {
        EXPECT_EQ(bed.Text(IDC_PRESSURE), u"0.00");
        EXPECT_NE(bed.Text(IDC_HISTORY).find(u"没有收到变送器的回应"), std::u16string::npos);
        EXPECT_EQ(LogBody(bed), Block(1, u"", kNoResponseLog));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edge, ReplyTimeOutEdge,
    ::testing::Values(FirstByteCase{13990ms, true}, FirstByteCase{14965ms, true},
                      FirstByteCase{14999ms, true}, FirstByteCase{15001ms, false},
                      FirstByteCase{13990ms, true, true}, FirstByteCase{14965ms, true, true},
                      FirstByteCase{14999ms, true, true}, FirstByteCase{15001ms, false, true}));

class PurgeBeforeRequest : public ::testing::TestWithParam<bool> {};

TEST_P(PurgeBeforeRequest, BytesThatCameBeforeTheNextRequestAreNotTakenForItsReply) {
    MonitorTestbed bed;
    bed.Line().LetPortThreadsPause();
    if (GetParam()) {
        WriteRequestsAtOnce(bed);
    }
    ASSERT_TRUE(bed.OpenPort());
    bed.Session().AdvanceTo(500ms);
    ASSERT_TRUE(bed.StartReading(u"1"));
    bed.Session().AdvanceTo(2000ms);
    ASSERT_EQ(LogBody(bed), Block(1, kReplyHex, u""));
    const auto nextCycle = bed.Session().TimerDue(bed.Dlg(), kCycleTimer);
    ASSERT_TRUE(nextCycle.has_value());

    // A late echo of the reply's start comes just before the next request is queued: the
    // port thread is still letting it gather when the request goes out.
    bed.Line().InjectAt(1, *nextCycle - 10ms, {0x01, 0x04, 0x08}, 3ms);
    bed.Session().AdvanceTo(*nextCycle + 1100ms);

    EXPECT_EQ(bed.Line().Writes().size(), 2u);
    EXPECT_EQ(LogBody(bed), Block(1, kReplyHex, u"") + Block(2, kReplyHex, u""));
}

INSTANTIATE_TEST_SUITE_P(ByPortThreadOrAtOnce, PurgeBeforeRequest, ::testing::Bool());

}  // namespace
