// The Win32 serial layer under Wine, against the simulator of the Linux build on a
// pseudo-terminal. scripts/wine-serial-tests.sh sets the scene: a fresh Wine prefix whose COM5
// is configured through HKLM\Software\Wine\Ports, a small HKLM\Enum tree, and the simulator at
// the far end, which it stops and starts again when this program asks.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "serial/ErrorText.h"
#include "serial/SerialPort.h"
#include "serial/SerialPortEnumeration.h"
#include "serial/testing/BoxRecorder.h"
#include "tests/serial/SerialTestSupport.h"

using serial::testing::BoxRecorder;
using serial_test::Bytes;
using serial_test::RecordingWindow;
using serial_test::ServeUntil;

namespace {

constexpr std::uint32_t kCom = 5;
const std::vector<std::uint8_t> kRequest = {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9};
// The simulator's reply with its default registers 6000, 2350, 3850 and 5930.
const std::vector<int> kReply = {0x01, 0x04, 0x08, 0x17, 0x70, 0x09, 0x2E,
                                 0x0F, 0x0A, 0x17, 0x2A, 0x50, 0x86};

const SSerInfo* Find(const std::vector<SSerInfo>& list, const std::u16string& friendlyName) {
    for (const SSerInfo& info : list) {
        if (info.friendlyName == friendlyName) {
            return &info;
        }
    }
    return nullptr;
}

TEST(WineEnumeration, TheRegistryListsThePortConfiguredThroughWinePorts) {
    BoxRecorder boxes;
    std::vector<SSerInfo> list;
    // Wine reports version 6 of the NT family: the SERIALCOMM method.
    EnumerateSerialPorts(list);
    const SSerInfo* com5 = Find(list, u"COM5");
    ASSERT_NE(com5, nullptr);
    EXPECT_EQ(com5->portDescription, u"COM5");
    EXPECT_EQ(com5->portName, u"");
    EXPECT_EQ(com5->devicePath, u"");
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST(WineEnumeration, TheDeviceInterfaceMethodFindsNothingUnderWineAndRaisesNothing) {
    BoxRecorder boxes;
    std::vector<SSerInfo> list;
    EXPECT_NO_THROW(EnumPortsFromDeviceInterfaces(list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST(WineEnumeration, TheEnumTreeYieldsTheInstancesWithAPortName) {
    // The script's tree: ROOT\*PNP0501\0000 (COM5), ROOT\*PNP0501\0001 (no PORTNAME),
    // ROOT\OTHER\0000 (not a serial enumerator's), USBPORTS\VID_0403\0001 (COM7, no friendly
    // name) and USBPORTS\VID_0403\0002 (COM5 again, which replaces the first).
    std::vector<SSerInfo> list;
    ASSERT_NO_THROW(EnumPortsFromEnumTree(list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].portName, u"COM5");
    EXPECT_EQ(list[0].devicePath, u"\\\\.\\COM5");
    EXPECT_EQ(list[0].friendlyName, u"USB Serial Port (COM5)");
    EXPECT_EQ(list[0].isUsb, 1);
    EXPECT_EQ(list[1].portName, u"COM7");
    EXPECT_EQ(list[1].friendlyName, u"");
    EXPECT_EQ(list[1].isUsb, 1);
}

class WineCommDeviceTest : public ::testing::Test {
  protected:
    void Start(CSerialPort& port) {
        ASSERT_EQ(port.Open(&window, kCom), 1);
        ASSERT_TRUE(port.StartMonitorThread());
    }
    // One request and the simulator's reply, delivered byte by byte. The whole reply is there
    // well within half a second of the request: the simulator answers after 5 ms, 13 bytes take 14
    // ms at 9600 baud, and the port looks at an idle line every 50 ms and gathers a reply for at
    // most 40 ms. (A read of an empty queue under Wine waits for the read's limit of a second.)
    void ExpectExchange(CSerialPort& port) {
        const std::size_t before = window.Count();
        const auto requested = std::chrono::steady_clock::now();
        port.QueueWrite(kRequest.data(), static_cast<std::int32_t>(kRequest.size()));
        EXPECT_TRUE(ServeUntil([&] { return window.Count() >= before + kReply.size(); }, 5000));
        const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - requested);
        std::printf("reply complete %lld ms after its request\n",
                    static_cast<long long>(delay.count()));
        EXPECT_LT(delay, std::chrono::milliseconds(500));
        const std::vector<serial_test::PortMessage> all = window.Messages();
        EXPECT_EQ(std::vector<serial_test::PortMessage>(all.begin() + before, all.end()),
                  Bytes(kCom, kReply));
    }

    // The script stops the simulator when the file VELLICOR_WINE_FAR_END/unplug appears and
    // starts it again for .../plug; it removes each file once it has done so.
    static void AskFarEnd(const char* what) {
        const char* dir = std::getenv("VELLICOR_WINE_FAR_END");
        ASSERT_NE(dir, nullptr) << "run by scripts/wine-serial-tests.sh";
        const std::filesystem::path file = std::filesystem::path(dir) / what;
        std::ofstream(file).put('\n');
        ASSERT_TRUE(ServeUntil([&] { return !std::filesystem::exists(file); }, 10000)) << what;
    }
    static void Unplug() { AskFarEnd("unplug"); }
    static void PlugIn() { AskFarEnd("plug"); }

    BoxRecorder boxes;
    RecordingWindow window;
};

TEST_F(WineCommDeviceTest, OpensAndConfiguresThePortWithoutABox) {
    CSerialPort port;
    ASSERT_EQ(port.Open(&window, kCom), 1);
    EXPECT_EQ(port.dcb.baudRate, 9600u);
    EXPECT_EQ(port.dcb.byteSize, 8);
    EXPECT_EQ(port.dcb.parity, NOPARITY);
    EXPECT_EQ(port.dcb.stopBits, ONESTOPBIT);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(WineCommDeviceTest, APortNumberThatNamesNothingDoesNotOpenAndShowsNothing) {
    CSerialPort port;
    EXPECT_EQ(port.Open(&window, 9), 0);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(WineCommDeviceTest, ARequestGoesOutAndItsReplyComesBackByteByByte) {
    CSerialPort port;
    Start(port);
    ExpectExchange(port);
    // Bytes that come while no request is pending are delivered as well: a second round.
    ExpectExchange(port);
    EXPECT_EQ(boxes.Count(), 0u);
}

// Last: the far end goes and comes back, as an adapter pulled out and plugged in again.
TEST_F(WineCommDeviceTest, UnpluggedAndPluggedInAgainTheOpenPortRecoversAndTheClosedOneRests) {
    CSerialPort port;
    Start(port);
    ExpectExchange(port);

    Unplug();
    ASSERT_TRUE(boxes.WaitForCount(1, 5000));
    EXPECT_TRUE(port.DeviceLost());
    const serial::testing::SerialBox box = boxes.Boxes()[0];
    EXPECT_EQ(box.caption, u"Application Error");
    EXPECT_EQ(box.owner, nullptr);
    // FormatMessageW's English text for ERROR_NOT_READY (Wine's wording), which Wine reports
    // once the pty has hung up, as the system gives it, line end included. The call that meets
    // the hang-up first names itself: the wait, or the read when the thread was looking at the
    // queue just then.
    const bool fromTheWait = box.text ==
                             u"WARNING:  WaitCommEvent() Failed with the following error: \n"
                             u"Not ready.\r\n\nPort: 5\n";
    const bool fromTheRead = box.text ==
                             u"WARNING:  ReadFile() Failed with the following error: \n"
                             u"Not ready.\r\n\nPort: 5\n";
    // Now and then Wine reports the hang-up first as a broken pipe (ERROR_BROKEN_PIPE), and
    // "Not ready." right after it: still one box.
    const bool asABrokenPipe = box.text.find(u"Failed with the following error: \n" +
                                             serial::SystemErrorText(109)) != std::u16string::npos;
    EXPECT_TRUE(fromTheWait || fromTheRead || asABrokenPipe) << box.text.size();
    // The lost device is left alone: a frame queued now raises nothing more.
    port.QueueWrite(kRequest.data(), static_cast<std::int32_t>(kRequest.size()));

    PlugIn();
    // The port finds the device back by itself and opens it again.
    EXPECT_TRUE(ServeUntil([&] { return !port.DeviceLost(); }, 4000));
    ExpectExchange(port);
    EXPECT_EQ(boxes.Count(), 1u);

    // Closed, the port is inert: pulling the adapter out shows nothing and sends nothing.
    port.SuspendThread();
    const std::size_t messages = window.Count();
    Unplug();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(window.Count(), messages);

    // Plugged in again and opened by the operator, it reads as before.
    PlugIn();
    ASSERT_EQ(port.Open(&window, kCom), 1);
    port.ResumeThread();
    ExpectExchange(port);
    EXPECT_EQ(boxes.Count(), 1u);
}

}  // namespace
