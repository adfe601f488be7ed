// The port thread's rules as the operator meets them: its error box leaves the main window
// usable while the thread waits for it, a closed port stays silent whatever its device does,
// and an unplugged adapter that comes back is read again without anyone touching the window.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "app/VellicorDlg.h"
#include "resources/ControlIds.h"
#include "serial/ErrorText.h"
#include "serial/testing/FakeCommDevice.h"
#include "tests/support/MonitorTestbed.h"

namespace {

using namespace std::chrono_literals;
using serial::testing::CommOp;
using vellicor::testing::MonitorTestbed;

constexpr int kStopReading = IDC_STOP_READING;
constexpr int kOpen = IDC_OPEN_PORT;
constexpr int kClose = IDC_CLOSE_PORT;
constexpr int kHistory = IDC_HISTORY;
constexpr int kPressure = IDC_PRESSURE;

TEST(PortThreadRules, TheErrorBoxLeavesTheMainWindowUsableWhileThePortThreadWaits) {
    MonitorTestbed bed;
    bed.Line().Port(1).FailNext(CommOp::WriteStart, EINVAL);
    bool stopped = false;
    bool closed = false;
    bed.Session().WhenNextBoxShows([&](platform::headless::BoxDriver& box) {
        EXPECT_TRUE(box.Box().raisedOnWorker);
        EXPECT_EQ(box.Box().caption, u"Application Error");
        stopped = box.GetSession().Click(bed.Dlg(), kStopReading);
        closed = box.GetSession().Click(bed.Dlg(), kClose);
        box.Advance(5s);
    });
    ASSERT_TRUE(bed.OpenPort());

    ASSERT_TRUE(bed.StartReading(u"1"));  // its request fails to go out: the box

    ASSERT_EQ(bed.Session().Boxes().size(), 1u);
    // The system's text for the code: the C library's on Linux, FormatMessageW's on Windows.
    EXPECT_EQ(bed.Session().Boxes()[0].text,
              u"WARNING:  WriteFile() Failed with the following error: \n" +
                  serial::SystemErrorText(EINVAL) + u"\nPort: 1\n");
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(bed.Session().IsEnabled(bed.Dlg(), kOpen));
    EXPECT_FALSE(bed.Session().IsEnabled(bed.Dlg(), kClose));
}

TEST(PortThreadRules, AClosedPortRaisesNoBoxWhenItsAdapterIsPulled) {
    MonitorTestbed bed;
    ASSERT_TRUE(bed.OpenPort());
    ASSERT_TRUE(bed.Session().Click(bed.Dlg(), kClose));

    bed.Line().Port(1).Unplug();
    bed.Line().Port(1).RaiseEvents(EV_CTS);
    bed.Session().Advance(20s);

    EXPECT_TRUE(bed.Session().Boxes().empty());
    EXPECT_EQ(bed.Text(kHistory), u"");
}

TEST(PortThreadRules, AReplugGivesValuesAgainWithoutOperatorAction) {
    MonitorTestbed bed;
    bed.Line().Transmitter(1).Config().inputRegisters = {512, 256, 100, 999};
    ASSERT_TRUE(bed.OpenPort());
    ASSERT_TRUE(bed.StartReading(u"1"));
    bed.Session().Advance(2s);
    ASSERT_EQ(bed.Text(kPressure), u"0.51");

    bed.Line().Port(1).Unplug();
    bed.Session().Advance(40s);  // requests go nowhere; the panel says no response
    ASSERT_EQ(bed.Session().Boxes().size(), 1u);
    const std::u16string silent = bed.Text(kHistory);

    bed.Line().Transmitter(1).Config().inputRegisters = {768, 256, 100, 999};
    bed.Line().Port(1).Replug();
    bed.Session().Advance(25s);

    EXPECT_EQ(bed.Text(kPressure), u"0.77");
    EXPECT_NE(bed.Text(kHistory), silent);
    EXPECT_EQ(bed.Session().Boxes().size(), 1u);
}

}  // namespace
