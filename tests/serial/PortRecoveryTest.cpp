// A port over the scripted comm device when its device goes and comes back: the thread reopens
// it by itself while the port is open, and a closed port stays inert whatever its device does.

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/CrossThread.h"
#include "protocol/ModbusMaster.h"
#include "serial/PortTable.h"
#include "serial/testing/BoxRecorder.h"
#include "serial/testing/FakeCommDevice.h"
#include "tests/serial/SerialTestSupport.h"

using serial::testing::BoxRecorder;
using serial::testing::FakeLine;
using serial::testing::ScopedFakeComm;
using serial_test::Bytes;
using serial_test::RecordingWindow;

namespace {

using Frames = std::vector<std::vector<std::uint8_t>>;

class PortRecoveryTest : public ::testing::Test {
  protected:
    PortRecoveryTest() { master.ownerWindow = &window; }

    static void Settle() { ASSERT_TRUE(platform::WaitUntilQuiet(std::chrono::seconds(5))); }
    CSerialPort& Port() { return master.PortRecordAt(0).port; }
    void Queue(std::vector<std::uint8_t> frame) {
        Port().QueueWrite(frame.data(), static_cast<std::int32_t>(frame.size()));
    }

    BoxRecorder boxes;
    ScopedFakeComm comm;
    RecordingWindow window;
    CModbusMaster master;
};

TEST_F(PortRecoveryTest, AnOpenPortReopensItsDeviceByItselfWhenItIsBack) {
    FakeLine& line = comm.Line(4);
    ASSERT_EQ(master.StartPort(4, 0), 0);
    Settle();

    line.Unplug();
    Settle();
    ASSERT_EQ(boxes.Count(), 1u);  // "WaitCommEvent()": the operator hears of it once
    Queue({0x01, 0x04});           // the request of a reading that goes on meanwhile
    Settle();
    EXPECT_TRUE(line.WrittenFrames().empty());

    line.Replug();
    Settle();
    EXPECT_FALSE(Port().DeviceLost());
    EXPECT_EQ(line.OpenCount(), 2);
    EXPECT_EQ(line.LastSettingsText(), u"baud=9600 parity=N data=8 stop=1");
    EXPECT_TRUE(line.WrittenFrames().empty());  // that request was settled while it was gone
    Queue({0x01, 0x03});
    Settle();  // the reply comes after its request has gone out
    line.PushReceived({0x5A});
    Settle();
    EXPECT_EQ(line.WrittenFrames(), (Frames{{0x01, 0x03}}));
    EXPECT_EQ(window.Messages(), Bytes(4, {0x5A}));

    // A second loss in the same opening heals as quietly.
    line.Unplug();
    Settle();
    line.Replug();
    Settle();
    EXPECT_FALSE(Port().DeviceLost());
    EXPECT_EQ(line.OpenCount(), 3);
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST_F(PortRecoveryTest, AClosedPortIsInertWhenItsDeviceGoesAndWorksWhenOpenedAgain) {
    FakeLine& line = comm.Line(2);
    ASSERT_EQ(master.StartPort(2, 0), 0);
    Settle();
    ASSERT_EQ(master.StopPort(2), 0);
    Settle();
    EXPECT_TRUE(Port().thread->IsParked());
    EXPECT_TRUE(line.LineWatchResting());

    line.RaiseEvents(EV_CTS);
    line.PushReceived({0x11});
    Queue({0x01, 0x06});
    line.Unplug();
    Settle();
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(window.Count(), 0u);
    EXPECT_TRUE(line.WrittenFrames().empty());

    // Still gone: the opening fails as for a missing port.
    EXPECT_EQ(master.StartPort(2, 0), 1);
    EXPECT_EQ(boxes.Count(), 0u);

    line.Replug();
    ASSERT_EQ(master.StartPort(2, 0), 0);
    Settle();
    EXPECT_FALSE(line.LineWatchResting());
    Queue({0x01, 0x03});
    Settle();  // the reply comes after its request has gone out
    line.PushReceived({0x22});
    Settle();
    EXPECT_EQ(line.WrittenFrames(), (Frames{{0x01, 0x03}}));
    EXPECT_EQ(window.Messages(), Bytes(2, {0x22}));
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(PortRecoveryTest, AClosedPortSendsNoCtsChangeAndWritesNoFrameQueuedAfterTheStop) {
    FakeLine& line = comm.Line(3);
    ASSERT_EQ(master.StartPort(3, 0), 0);
    Settle();
    line.RaiseEvents(EV_CTS);
    Settle();
    ASSERT_EQ(window.Messages(), (std::vector<serial_test::PortMessage>{{WM_USER + 2, 0, 3}}));

    ASSERT_EQ(master.StopPort(3), 0);
    line.RaiseEvents(EV_CTS);
    Queue({0x01, 0x04});
    Settle();
    EXPECT_EQ(window.Count(), 1u);
    EXPECT_TRUE(line.WrittenFrames().empty());

    // Opened again: the frame queued while closed stays unsent; bytes that waited arrive.
    line.PushReceived({0x7E});
    ASSERT_EQ(master.StartPort(3, 0), 0);
    Settle();
    EXPECT_TRUE(line.WrittenFrames().empty());
    EXPECT_EQ(window.Count(), 3u);  // the CTS change that waited, then the byte
    EXPECT_EQ(window.Messages().back(), (serial_test::PortMessage{WM_USER + 7, 0x7E, 3}));
}

}  // namespace
