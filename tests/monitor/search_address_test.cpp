// The address search (command 1039, its button hidden): the search request on the open port,
// its refusals, and the engine accepting replies from any slave afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "monitor/EngineState.h"
#include "protocol/LineState.h"
#include "resources/ControlIds.h"
#include "tests/support/MonitorTestbed.h"

namespace {

using namespace std::chrono_literals;
using vellicor::testing::MonitorTestbed;
using Bytes = std::vector<std::uint8_t>;

constexpr int kAddressField = IDC_ADDRESS;
constexpr int kHistory = IDC_HISTORY;
constexpr int kSearch = IDC_SEARCH;

const Bytes kSearchFrame{0x00, 0x03, 0x66, 0x00, 0x00, 0x01, 0x9B, 0x53};
const std::u16string kNoResponse = u"没有收到变送器的回应";
const std::u16string kValuesEntry = u"变送器参数";

void Search(MonitorTestbed& bed) {
    bed.Dlg().SendMessage(WM_COMMAND, MAKEWPARAM(kSearch, BN_CLICKED), 0);
    bed.Session().Settle();
}

bool Contains(const std::u16string& text, const std::u16string& part) {
    return text.find(part) != std::u16string::npos;
}

TEST(AddressSearch, SendsTheSearchOnTheOpenPortAndTakesAnyAnswer) {
    MonitorTestbed::Options options;
    options.comNumbers = {1, 3};
    options.transmitters = {3};
    MonitorTestbed bed(options);
    bed.Line().Transmitter(3).Config().address = 17;
    ASSERT_TRUE(bed.OpenPort(1));

    Search(bed);

    EXPECT_TRUE(bed.Session().Boxes().empty());
    ASSERT_EQ(bed.Line().Writes().size(), 1u);
    EXPECT_EQ(bed.Line().Writes()[0].port, 3u);
    EXPECT_EQ(bed.Line().Writes()[0].bytes, kSearchFrame);
    EXPECT_EQ(RequestPort, 3);
    EXPECT_EQ(SearchMode, 3);
    EXPECT_EQ(LineState, LINE_REQUEST_SENT);

    // The answer from slave 17 ends the transaction; it is neither shown nor taken as the
    // address in use, and no time-out follows.
    bed.Session().Advance(16s);
    EXPECT_EQ(LineState, LINE_IDLE);
    EXPECT_EQ(bed.Text(kHistory), u"");
    EXPECT_EQ(bed.Text(kAddressField), u"");
    EXPECT_EQ(bed.Dlg().CurrentAddress, 0);
    EXPECT_TRUE(bed.Session().Boxes().empty());
}

TEST(AddressSearch, BusyLineIsRefused) {
    MonitorTestbed bed;
    ASSERT_TRUE(bed.OpenPort());
    Search(bed);
    Search(bed);

    ASSERT_EQ(bed.Session().Boxes().size(), 1u);
    EXPECT_EQ(bed.Session().Boxes()[0].text, u"串口繁忙,请稍候重试！");
    EXPECT_EQ(bed.Line().Writes().size(), 1u);
}

TEST(AddressSearch, WithoutAnOpenPortNothingIsSent) {
    MonitorTestbed bed;
    Search(bed);

    ASSERT_EQ(bed.Session().Boxes().size(), 1u);
    EXPECT_EQ(bed.Session().Boxes()[0].text,
              u"查找传感器地址信息发送错误,请稍候压下[搜索]按钮重试！");
    EXPECT_TRUE(bed.Line().Writes().empty());
    EXPECT_EQ(LineState, LINE_IDLE);
    EXPECT_EQ(SearchMode, 0);
}

TEST(AddressSearch, AfterASearchReadRepliesFromAnotherSlaveAreReceived) {
    for (const bool searched : {false, true}) {
        SCOPED_TRACE(searched ? "after a search" : "without a search");
        MonitorTestbed bed;
        // The transmitter answers with slave address 5 whatever it was asked as.
        bed.Line().Transmitter(1).Config().faults.replyAddress = 5;
        ASSERT_TRUE(bed.OpenPort());
        if (searched) {
            Search(bed);
            bed.Session().Advance(1100ms);
            ASSERT_EQ(LineState, LINE_IDLE);
        }

        ASSERT_TRUE(bed.StartReading(u"1"));
        bed.Session().Advance(16s);

        // Received, the reply is evaluated (and rejected by its sender); dropped, it ends in the
        // time-out.
        const std::u16string history = bed.Text(kHistory);
        EXPECT_EQ(Contains(history, kValuesEntry), searched);
        EXPECT_EQ(Contains(history, kNoResponse), !searched);
    }
}

}  // namespace
