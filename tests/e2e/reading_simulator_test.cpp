// Periodic reading in real time: the main window on the Qt backend (offscreen platform), COM1 a
// pseudo-terminal of the simulator program found through the devices directory, two polling
// cycles read; the history panel and the log file are checked afterwards.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "platform/TextFunctions.h"
#include "platform/qt/QtPlatform.h"
#include "protocol/ModbusMaster.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::filesystem::path MakeTempDirectory(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / name).string() + ".XXXXXX";
    return ::mkdtemp(pattern.data()) != nullptr ? std::filesystem::path(pattern)
                                                : std::filesystem::path();
}

// The simulator program; stopped with SIGTERM (it then removes its link) and waited for.
class Simulator {
  public:
    explicit Simulator(const std::vector<std::string>& args) {
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> argv{const_cast<char*>(VELLICOR_SIM_PATH)};
            for (const std::string& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(VELLICOR_SIM_PATH, argv.data());
            ::_exit(127);
        }
    }
    ~Simulator() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

  private:
    pid_t pid_ = -1;
};

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds within) {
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

bool Click(CVellicorDlg& dlg, int id) {
    auto* button = qobject_cast<QAbstractButton*>(platform::qt::WidgetOf(dlg, id));
    if (button == nullptr || !button->isEnabled()) {
        return false;
    }
    button->click();
    return true;
}

std::u16string ReadUtf16Le(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return text;
}

int Count(const std::u16string& text, const std::u16string& piece) {
    int count = 0;
    for (std::size_t at = text.find(piece); at != std::u16string::npos;
         at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

TEST(ReadingSimulator, TwoCyclesReachThePanelAndTheLog) {
    const std::filesystem::path devices = MakeTempDirectory("vellicor-reading-devices");
    const std::filesystem::path work = MakeTempDirectory("vellicor-reading-work");
    ASSERT_FALSE(devices.empty());
    ASSERT_FALSE(work.empty());
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(work);
    ::setenv("VELLICOR_DOSDEVICES", devices.c_str(), 1);

    {
        Simulator simulator({"--dosdevices", devices.string(), "--port", "1", "--pressure", "512",
                             "--temperature", "256", "--density", "100", "--p20", "999"});
        const auto linked = Clock::now() + 5s;
        while (!std::filesystem::is_symlink(devices / "com1") && Clock::now() < linked) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(std::filesystem::is_symlink(devices / "com1"));

        platform::qt::EnsureApplication();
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

        ASSERT_TRUE(Click(dlg, 1005));  // " 打开" on COM1, the first of the list
        ASSERT_EQ(app.stationTables[0].portOpen, 1);
        dlg.addressEdit.SetWindowText(u"1");
        ASSERT_TRUE(Click(dlg, 1003));  // "读取数据"

        const std::u16string values =
            u" 变送器参数：\r\nP20 = 1.00Bara || Temperature = 2.6C || Pressure = 0.51Bara || "
            u"Density = 1.00Kg/m3\r\n";
        const auto started = Clock::now();
        const bool twoCycles =
            WaitFor([&] { return Count(dlg.historyEdit.GetWindowText(), values) == 2; }, 9s);
        const auto took = Clock::now() - started;
        EXPECT_TRUE(twoCycles) << Utf16ToUtf8(dlg.historyEdit.GetWindowText());
        // A cycle is 1 s of silence after the reply and a 3 s pause.
        EXPECT_GE(took, 5s);
        EXPECT_EQ(dlg.pressureText.GetWindowText(), u"0.51");

        ASSERT_TRUE(Click(dlg, 1004));  // "停止读取"
        const std::u16string panel = dlg.historyEdit.GetWindowText();
        EXPECT_EQ(Count(panel, u"上位机向SerialPort: COM1 Address: 1 发送读取参数命令．\r\n"), 2);
        EXPECT_EQ(Count(panel, u"没有收到变送器的回应"), 0);

        const std::u16string log = ReadUtf16Le(work / "RevData" / "No.1.txt");
        EXPECT_EQ(log.rfind(u"File saved time:  ", 0), 0u);
        const std::u16string block =
            u" )SerialPort: COM1; UnitID: 1 \n Tx: 01 04 00 00 00 04 F1 C9 \n"
            u" Rx:01 04 08 02 00 01 00 00 64 03 E7 A5 60 \n";
        EXPECT_NE(log.find(u"( 1" + block), std::u16string::npos) << Utf16ToUtf8(log);
        EXPECT_NE(log.find(u"( 2" + block), std::u16string::npos) << Utf16ToUtf8(log);

        // The port thread ends while the window still serves its messages.
        app.master->ownerWindow = nullptr;
        delete app.master;
        app.master = nullptr;
        dlg.DestroyWindow();
        app.m_pMainWnd = nullptr;
    }
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(devices, ignored);
    std::filesystem::remove_all(work, ignored);
}

}  // namespace
