// The address change in real time: the main window on the Qt backend (offscreen), its port a
// pseudo-terminal of the simulator program linked into a temporary devices directory. Open,
// read, stop, give the transmitter a new address, read at the new address; the simulator's
// traffic, the report box, the log file and the history panel are checked.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "monitor/CommLog.h"
#include "platform/qt/QtPlatform.h"
#include "protocol/LineState.h"
#include "protocol/ModbusMaster.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kAddressField = 1000;
constexpr int kChangeAddress = 1002;
constexpr int kReadData = 1003;
constexpr int kStopReading = 1004;
constexpr int kOpen = 1005;
constexpr int kClose = 1006;
constexpr int kHistory = 1007;
constexpr int kPressure = 1018;
constexpr int kNewAddress = 1043;

// A temporary directory tree, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vellicor-addr-XXXXXX");
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The simulator program with its standard output collected. It is stopped with SIGTERM, which
// makes it remove its link.
class Simulator {
  public:
    explicit Simulator(const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv{const_cast<char*>(VELLICOR_SIM_PATH)};
            for (const std::string& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            execv(VELLICOR_SIM_PATH, argv.data());
            _exit(127);
        }
        close(out[1]);
        fd_ = out[0];
        fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    ~Simulator() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    // Everything printed so far.
    const std::string& Output() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            out_.append(buffer, static_cast<std::size_t>(n));
        }
        return out_;
    }

    bool WaitForOutput(const std::string& needle, std::chrono::milliseconds within) {
        const auto deadline = Clock::now() + within;
        while (Output().find(needle) == std::string::npos) {
            if (Clock::now() > deadline) {
                return false;
            }
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, 20);
        }
        return true;
    }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string out_;
};

// Runs the Qt loop until done() holds or the real-time limit has passed.
bool ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    QTimer wake;
    wake.start(10);
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The operator's hand on the widgets.
bool Click(const CWnd& window, int id) {
    auto* button = qobject_cast<QPushButton*>(platform::qt::WidgetOf(window, id));
    if (button == nullptr || !button->isEnabled() || !button->isVisible()) {
        return false;
    }
    button->click();
    return true;
}

bool Type(const CWnd& window, int id, const std::u16string& text) {
    auto* edit = qobject_cast<QLineEdit*>(platform::qt::WidgetOf(window, id));
    if (edit == nullptr || !edit->isEnabled() || !edit->isVisible()) {
        return false;
    }
    edit->selectAll();
    for (char16_t unit : text) {
        const QString key(QChar(static_cast<char16_t>(unit)));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key);
        QApplication::sendEvent(edit, &press);
    }
    return true;
}

std::u16string LogText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return text;
}

bool Contains(const std::u16string& text, const std::u16string& part) {
    return text.find(part) != std::u16string::npos;
}

class AddressChangeLive : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(root.Path().empty());
        std::filesystem::create_directories(devices);
        std::filesystem::create_directories(work);
        previousDirectory = std::filesystem::current_path();
        std::filesystem::current_path(work);
        setenv("VELLICOR_DOSDEVICES", devices.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("VELLICOR_DOSDEVICES");
        std::filesystem::current_path(previousDirectory);
    }

    TempDir root;
    std::filesystem::path devices = root.Path() / "dosdevices";
    std::filesystem::path work = root.Path() / "work";
    std::filesystem::path previousDirectory;
};

TEST_F(AddressChangeLive, ReadsAtTheNewAddressAfterTheChange) {
    Simulator sim({"--dosdevices", devices.string(), "--port", "1", "--address", "1"});
    ASSERT_TRUE(sim.WaitForOutput("vellicor-sim: COM1 ->", 5s)) << sim.Output();

    platform::qt::BackendScope backend;
    CVellicorApp app;
    app.master = new CModbusMaster();
    CVellicorDlg dlg;
    app.m_pMainWnd = &dlg;
    app.master->ownerWindow = &dlg;
    app.BuildStationTables();
    ASSERT_FALSE(app.stationTables.empty());
    ASSERT_EQ(app.stationTables[0].portNumber, 1);
    ASSERT_TRUE(dlg.Create());

    // Open COM1 and read slave 1 once.
    ASSERT_TRUE(Click(dlg, kOpen));
    ASSERT_EQ(app.stationTables[0].portOpen, 1);
    ASSERT_TRUE(Type(dlg, kAddressField, u"1"));
    ASSERT_TRUE(Click(dlg, kReadData));
    ASSERT_TRUE(ServeUntil([&] { return dlg.GetDlgItemText(kPressure) == u"6.00"; }, 5s));
    ASSERT_TRUE(Click(dlg, kStopReading));

    // Change the address to 2: the dialog's script types and confirms, the report box is read
    // and closed; the whole exchange runs inside the click.
    bool dialogRan = false;
    platform::qt::WhenNextModalRuns([&](CDialog& dialog) {
        dialogRan = true;
        EXPECT_TRUE(Type(dialog, kNewAddress, u"2"));
        EXPECT_TRUE(Click(dialog, IDOK));
    });
    std::u16string report;
    platform::qt::WhenNextBoxShows([&](QMessageBox& box) {
        report = box.text().toStdU16String();
        box.accept();
    });
    ASSERT_TRUE(Click(dlg, kChangeAddress));
    ASSERT_TRUE(ServeUntil([&] { return dlg.CurrentAddress == 2; }, 20s));
    EXPECT_TRUE(dialogRan);
    EXPECT_EQ(report,
              u"地址修改成功！\n"
              u"发送地址修改命令: 01 06 66 00 00 02 16 83 \n"
              u" 变送器应答:01 06 66 00 00 02 16 83 \n");
    EXPECT_EQ(platform::qt::ShownBoxes().size(), 1u);
    EXPECT_EQ(dlg.GetDlgItemText(kAddressField), u"2");
    EXPECT_EQ(LineState, LINE_IDLE);
    EXPECT_NE(sim.Output().find("RX 01 06 66 00 00 02 16 83"), std::string::npos);
    EXPECT_NE(sim.Output().find("TX 01 06 66 00 00 02 16 83"), std::string::npos);

    // Read again: the field holds the new address, and the transmitter answers there.
    const std::filesystem::path logPath = work / "RevData" / "No.1.txt";
    const std::u16string secondRecord =
        u"UnitID: 2 \n Tx: 02 04 00 00 00 04 F1 FA \n Rx:02 04 08 17 70 09 2E 0F 0A 17 2A ";
    ASSERT_TRUE(Click(dlg, kReadData));
    ASSERT_TRUE(ServeUntil([&] { return Contains(LogText(logPath), secondRecord); }, 5s))
        << sim.Output();
    ASSERT_TRUE(Click(dlg, kStopReading));

    const std::u16string log = LogText(logPath);
    EXPECT_TRUE(Contains(log,
                         u"( 1 )SerialPort: COM1; UnitID: 1 \n Tx: 01 04 00 00 00 04 F1 C9 "
                         u"\n Rx:01 04 08 17 70 09 2E 0F 0A 17 2A "));
    EXPECT_TRUE(Contains(log, u"( 2 )SerialPort: COM1; " + secondRecord));
    EXPECT_FALSE(Contains(log, u"Error"));
    EXPECT_FALSE(Contains(log, u"01 06 66"));  // the write is no polled exchange

    // Newest first: the values at address 2, its request, then the first read.
    const std::u16string history = dlg.GetDlgItemText(kHistory);
    const std::u16string values =
        u" 变送器参数：\r\nP20 = 5.93Bara || Temperature = 23.5C || Pressure = 6.00Bara || "
        u"Density = 38.50Kg/m3\r\n";
    EXPECT_EQ(history.rfind(HistorySeparator, 0), 0u);
    EXPECT_NE(history.find(values), std::u16string::npos);
    EXPECT_NE(history.find(values), history.rfind(values));
    const std::size_t readTwo = history.find(u"Address: 2 发送读取参数命令");
    const std::size_t readOne = history.find(u"Address: 1 发送读取参数命令");
    ASSERT_NE(readTwo, std::u16string::npos);
    ASSERT_NE(readOne, std::u16string::npos);
    EXPECT_LT(history.find(values), readTwo);
    EXPECT_LT(readTwo, readOne);

    // The port threads end with the master, after the window is gone.
    ASSERT_TRUE(Click(dlg, kClose));
    dlg.DestroyWindow();
    app.master->ownerWindow = nullptr;
    app.m_pMainWnd = nullptr;
    delete app.master;
    app.master = nullptr;
}

}  // namespace
