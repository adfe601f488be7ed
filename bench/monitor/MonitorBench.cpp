// CPU cost of the monitoring on the headless backend: one whole transaction of the engine (the
// request sent, 13 reply bytes, the evaluation, the display and the exchange record), one history
// entry on a full panel, and one cycle appended to the log file when it is new, small or 100 MB.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/ProgramContext.h"
#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "monitor/CommLog.h"
#include "monitor/EngineState.h"
#include "monitor/LogFileSystem.h"
#include "platform/headless/Session.h"
#include "protocol/ModbusMaster.h"
#include "serial/SerialPort.h"

namespace {

// The transmitter's answer to the read of slave 1: registers 512, 256, 100, 999.
constexpr std::uint8_t kReply[13] = {0x01, 0x04, 0x08, 0x02, 0x00, 0x01, 0x00,
                                     0x00, 0x64, 0x03, 0xE7, 0xA5, 0x60};

// A scratch directory made current for the benchmark's log files.
class ScratchDirectory {
  public:
    ScratchDirectory() : previous_(std::filesystem::current_path()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vellicor-bench-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        std::filesystem::current_path(path_);
    }
    ~ScratchDirectory() {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(path_);
    }
    std::filesystem::path Log() const { return path_ / "RevData" / "No.1.txt"; }

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// Takes every write and keeps nothing: the engine's own cost, without the disk.
class DiscardingFileSystem : public LogFileSystem {
  public:
    DiscardingFileSystem() { SetLogFileSystem(this); }
    ~DiscardingFileSystem() override { SetLogFileSystem(nullptr); }
    bool Exists(const std::filesystem::path&) override { return true; }
    bool CreateDirectory(const std::filesystem::path&) override { return true; }
    int OpenForWriting(const std::filesystem::path&) override { return 3; }
    std::size_t Write(int, const char*, std::size_t size) override { return size; }
    void Close(int) override {}
    long ReadStart(const std::filesystem::path&, char*, std::size_t) override { return 0; }
};

// The main window reading slave 1 on COM1. The port is marked open without a device: its
// QueueWrite takes the frame and writes nothing, and the bench delivers the reply bytes itself
// as the port thread's messages would.
struct ReadingWindow {
    ReadingWindow() {
        app.master = new CModbusMaster();
        app.m_pMainWnd = &dlg;
        app.master->ownerWindow = &dlg;
        app.stationTables.emplace_back().portNumber = 1;
        app.master->AppendPortRecord(1);
        session.Create(dlg);
        app.stationTables[0].portOpen = 1;
        dlg.addressEdit.SetWindowText(u"1");
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED),
                        reinterpret_cast<LPARAM>(&dlg.readDataButton));
    }
    ~ReadingWindow() {
        dlg.DestroyWindow();
        app.master->ownerWindow = nullptr;
        delete app.master;
        app.master = nullptr;
        app.m_pMainWnd = nullptr;
    }

    // The reply arrives, the frame ends, the cycle ends, the next cycle sends its request.
    void Transaction() {
        for (std::uint8_t byte : kReply) {
            dlg.SendMessage(WM_PORT_BYTE_RECEIVED, byte, 1);
        }
        dlg.SendMessage(WM_TIMER, 1225, 0);
        dlg.SendMessage(WM_TIMER, 1224, 0);
    }

    platform::headless::Session session;
    CVellicorApp app;
    vellicor::ProgramContext context{{.protocol = &app}};
    CVellicorDlg dlg;
};

void BM_Transaction(benchmark::State& state) {
    DiscardingFileSystem files;
    ReadingWindow window;
    for (auto _ : state) {
        window.Transaction();
    }
    if (window.dlg.pressureText.GetWindowText() != u"0.51") {
        state.SkipWithError("the reply was not shown");
    }
}
BENCHMARK(BM_Transaction);

// The same with the log written to the disk at the end of every cycle.
void BM_TransactionWithLogFile(benchmark::State& state) {
    ScratchDirectory directory;
    ReadingWindow window;
    for (auto _ : state) {
        window.Transaction();
    }
}
BENCHMARK(BM_TransactionWithLogFile);

void BM_HistoryEntryOnFullPanel(benchmark::State& state) {
    platform::headless::Session session;
    CVellicorApp app;
    vellicor::ProgramContext context{{.protocol = &app}};
    CVellicorDlg dlg;
    session.Create(dlg);
    dlg.historyEdit.SetWindowText(std::u16string(kHistoryPanelLimit, u'x'));
    const std::u16string entry = HistorySeparator +
                                 u" 2024/05/01 08:00:01  变送器参数：\r\nP20 = 1.00Bara || "
                                 u"Temperature = 2.6C || Pressure = 0.51Bara || Density = "
                                 u"1.00Kg/m3\r\n";
    for (auto _ : state) {
        dlg.AddHistoryEntry(entry, true);
    }
    dlg.DestroyWindow();
}
BENCHMARK(BM_HistoryEntryOnFullPanel);

KVR_COMMHistorywithSerialPort Record() {
    KVR_COMMHistorywithSerialPort record;
    record.portNumber = 1;
    record.unitId = 1;
    record.txText = FormatFrameHex(kReply, 8);
    record.rxText = FormatFrameHex(kReply, 13);
    record.status = 2;
    return record;
}

// One cycle's record appended: state.range(0) is the log's size in MB before the first append;
// -1 creates the file anew every time (header included).
void BM_WriteCommLog(benchmark::State& state) {
    ScratchDirectory directory;
    platform::headless::Session session;
    CVellicorApp app;
    vellicor::ProgramContext context{{.protocol = &app}};
    CVellicorDlg dlg;
    const long megabytes = state.range(0);
    if (megabytes > 0) {
        std::filesystem::create_directory(directory.Log().parent_path());
        std::ofstream file(directory.Log(), std::ios::binary);
        const std::string chunk(1 << 20, 'x');
        for (long i = 0; i < megabytes; ++i) {
            file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
    }
    for (auto _ : state) {
        if (megabytes < 0) {
            state.PauseTiming();
            std::filesystem::remove(directory.Log());
            state.ResumeTiming();
        }
        dlg.CommHistory.push_back(Record());
        dlg.WriteCommLog();
    }
}
BENCHMARK(BM_WriteCommLog)->Arg(-1)->Arg(0)->Arg(100)->ArgName("MB");

}  // namespace

int main(int argc, char** argv) {
    benchmark::AddCustomContext("path",
                                "stand-in: the headless backend, no Qt, no X server, no "
                                "serial port (real_path_bench measures the real one)");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
