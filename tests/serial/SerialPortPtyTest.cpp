// The serial port on real pseudo-terminals, linked into a temporary devices directory: the far
// end is the pty's master, the port opens its slave through the COM map.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "protocol/ModbusMaster.h"
#include "serial/SerialPort.h"
#include "serial/posix/ComMap.h"
#include "serial/testing/BoxRecorder.h"
#include "tests/serial/SerialTestSupport.h"

namespace fs = std::filesystem;
using serial::testing::BoxRecorder;
using serial_test::Bytes;
using serial_test::RecordingWindow;
using serial_test::ServeUntil;

namespace {

// A pty pair. The test keeps a slave fd of its own open: without one, the master reads EIO
// whenever the port has the slave closed.
class PtyPair {
  public:
    PtyPair() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        slavePath_ = ptsname(master_);
        slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~PtyPair() {
        CloseMaster();
        if (slave_ >= 0) {
            close(slave_);
        }
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& SlavePath() const { return slavePath_; }

    void Write(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What the port wrote, once `count` bytes have come or the time is up.
    std::vector<std::uint8_t> Read(std::size_t count, int timeoutMs = 5000) {
        std::vector<std::uint8_t> got;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 50) == 1) {
                std::uint8_t buffer[256];
                const ssize_t n = read(master_, buffer, sizeof buffer);
                if (n > 0) {
                    got.insert(got.end(), buffer, buffer + n);
                }
            }
        }
        return got;
    }

    void CloseMaster() {
        if (master_ >= 0) {
            close(master_);
            master_ = -1;
        }
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class SerialPortPtyTest : public ::testing::Test {
  protected:
    SerialPortPtyTest() {
        setenv("VELLICOR_DOSDEVICES", devices.Path().c_str(), 1);
        serial::ForgetSessionComMap();  // each test is a session of its own
    }
    ~SerialPortPtyTest() override { unsetenv("VELLICOR_DOSDEVICES"); }

    void Link(int comNumber, const PtyPair& pty) {
        const fs::path link = devices.Path() / ("com" + std::to_string(comNumber));
        std::error_code ignored;
        fs::remove(link, ignored);
        fs::create_symlink(pty.SlavePath(), link);
    }

    void Start(CSerialPort& port, int comNumber) {
        ASSERT_EQ(port.Open(&window, comNumber), 1);
        ASSERT_TRUE(port.StartMonitorThread());
    }

    // COM3, back on `device`: a byte from the far end reaches the window, a frame goes out,
    // and the one box is still the unplugging's.
    void ExpectCom3WorksOn(PtyPair& device, CModbusMaster& master) {
        device.Write({0x7E});
        ASSERT_TRUE(ServeUntil([&] { return window.Count() >= 1; }));
        EXPECT_EQ(window.Messages(), Bytes(3, {0x7E}));
        const std::uint8_t frame[] = {0x01, 0x06};
        master.PortRecordAt(0).port.QueueWrite(frame, 2);
        EXPECT_EQ(device.Read(2), (std::vector<std::uint8_t>{0x01, 0x06}));
        EXPECT_EQ(boxes.Count(), 1u);
    }

    BoxRecorder boxes;
    serial_test::TempDirectory devices;
    RecordingWindow window;
};

TEST_F(SerialPortPtyTest, OpensThroughTheComMapAndAQueuedFrameArrivesOnTheFarEnd) {
    PtyPair pty;
    Link(4, pty);
    CSerialPort port;
    Start(port, 4);
    const std::vector<std::uint8_t> request = {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9};

    port.QueueWrite(request.data(), static_cast<std::int32_t>(request.size()));

    EXPECT_EQ(pty.Read(request.size()), request);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(SerialPortPtyTest, ABurstOf13BytesGives13MessagesInArrivalOrder) {
    PtyPair pty;
    Link(4, pty);
    CSerialPort port;
    Start(port, 4);
    const std::vector<int> reply = {0x01, 0x04, 0x08, 0x00, 0x64, 0x00, 0xC8,
                                    0x01, 0x2C, 0x01, 0x90, 0x3A, 0x0D};

    pty.Write(std::vector<std::uint8_t>(reply.begin(), reply.end()));

    ASSERT_TRUE(ServeUntil([&] { return window.Count() >= reply.size(); }));
    EXPECT_EQ(window.Messages(), Bytes(4, reply));
}

TEST_F(SerialPortPtyTest, BytesSentWhileSuspendedArriveRightAfterTheThreadResumes) {
    PtyPair pty;
    Link(6, pty);
    CSerialPort port;
    Start(port, 6);

    port.SuspendThread();
    pty.Write({0x11, 0x22, 0x33});
    // Woken by the bytes, the thread stops at its gate before reading any.
    ASSERT_TRUE(ServeUntil([&] { return port.thread->IsParked(); }));
    platform::ServeCrossThreadCalls();
    EXPECT_EQ(window.Count(), 0u);

    port.ResumeThread();
    ASSERT_TRUE(ServeUntil([&] { return window.Count() >= 3; }));
    EXPECT_EQ(window.Messages(), Bytes(6, {0x11, 0x22, 0x33}));
}

TEST_F(SerialPortPtyTest, APortHeldElsewhereFailsToOpenWithoutABoxAndSaysWhyOnStandardError) {
    PtyPair pty;
    Link(5, pty);
    const int holder = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    CSerialPort port;

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(port.Open(&window, 5), 0);
    const std::string said = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_NE(said.find("COM5"), std::string::npos) << said;
    EXPECT_NE(said.find(pty.SlavePath()), std::string::npos) << said;
    EXPECT_NE(said.find("Device or resource busy"), std::string::npos) << said;
    close(holder);

    EXPECT_EQ(port.Open(&window, 5), 1);  // free again
}

TEST_F(SerialPortPtyTest, APortNumberWithoutADeviceFailsToOpenWithoutABox) {
    CSerialPort port;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(port.Open(&window, 9), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("COM9"), std::string::npos);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(SerialPortPtyTest, ClosingTheFarEndGivesOneBoxAndTheThreadThenRestsWithoutSpinning) {
    PtyPair pty;
    Link(4, pty);
    CSerialPort port;
    Start(port, 4);

    pty.CloseMaster();

    ASSERT_TRUE(boxes.WaitForCount(1));
    EXPECT_EQ(boxes.Boxes()[0].text,
              u"WARNING:  WaitCommEvent() Failed with the following error: \nInput/output "
              u"error\nPort: 4\n");
    ASSERT_TRUE(ServeUntil([&] { return port.DeviceLost(); }));
    // A thread spinning on the dead device would burn this whole interval.
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double used = ProcessCpuSeconds() - before;
    EXPECT_LT(used, 0.05);
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST_F(SerialPortPtyTest, AReplugAfterTheDeviceWentIsPickedUpByTheNextStart) {
    CModbusMaster master;
    master.ownerWindow = &window;
    auto first = std::make_unique<PtyPair>();
    Link(3, *first);
    ASSERT_EQ(master.StartPort(3, 0), 0);
    first->CloseMaster();
    ASSERT_TRUE(boxes.WaitForCount(1));
    ASSERT_EQ(master.StopPort(3), 0);

    PtyPair second;  // the adapter plugged in again, under a new device name
    Link(3, second);
    ASSERT_EQ(master.StartPort(3, 0), 0);
    ExpectCom3WorksOn(second, master);
}

// As udev does for a by-id link: the adapter's stable name points at whatever pty is its far
// end now, and the devices directory's comN points at that name.
void PointStableName(const fs::path& name, const PtyPair& pty) {
    const fs::path fresh = name.string() + ".new";
    fs::create_symlink(pty.SlavePath(), fresh);
    fs::rename(fresh, name);  // replaces the old link in one step
}

TEST_F(SerialPortPtyTest, AnOpenPortWhoseDeviceComesBackBehindItsLinkReopensByItselfWithin2s) {
    CModbusMaster master;
    master.ownerWindow = &window;
    const fs::path stable = devices.Path() / "by-id-adapter";
    auto first = std::make_unique<PtyPair>();
    PointStableName(stable, *first);
    fs::create_symlink(stable, devices.Path() / "com3");
    ASSERT_EQ(master.StartPort(3, 0), 0);

    first->CloseMaster();  // unplugged: the pty's node goes, the stable name points nowhere
    ASSERT_TRUE(boxes.WaitForCount(1));
    ASSERT_TRUE(ServeUntil([&] { return master.PortRecordAt(0).port.DeviceLost(); }));

    PtyPair second;  // plugged in again, under another node
    const auto pluggedAt = std::chrono::steady_clock::now();
    PointStableName(stable, second);
    ASSERT_TRUE(ServeUntil([&] { return !master.PortRecordAt(0).port.DeviceLost(); }, 3000));
    EXPECT_LT(std::chrono::steady_clock::now() - pluggedAt, std::chrono::seconds(2));

    ExpectCom3WorksOn(second, master);
}

TEST_F(SerialPortPtyTest, AClosedPortIsSilentWhenItsDeviceGoes) {
    CModbusMaster master;
    master.ownerWindow = &window;
    PtyPair pty;
    Link(5, pty);
    ASSERT_EQ(master.StartPort(5, 0), 0);
    ASSERT_EQ(master.StopPort(5), 0);
    ASSERT_TRUE(ServeUntil([&] { return master.PortRecordAt(0).port.thread->IsParked(); }));

    pty.Write({0x01});
    pty.CloseMaster();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    platform::ServeCrossThreadCalls();

    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(window.Count(), 0u);
    // Opened again while the device is still gone: it fails as a missing port does.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(master.StartPort(5, 0), 1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("COM5"), std::string::npos);
    EXPECT_EQ(boxes.Count(), 0u);
}

}  // namespace
