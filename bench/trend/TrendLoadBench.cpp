// A measurement record of 10 million rows within the last 7 days (one row in 50 a missing reply)
// loaded into the trend window: reading and parsing the file with the real reader (its time and
// the process's peak memory while it reads), the drift over all of it, filling the chart's
// series, the first paint, and live rows after that (each timed). Runs on the offscreen platform
// unless a platform is given.
//
//     trend_load_bench [rows] [runs]     (default 10000000 rows, 3 runs)

#include <unistd.h>
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "trend/DensityDrift.h"
#include "trend/MeasurementCsvReader.h"
#include "trend/SessionTrend.h"
#include "trend/TrendDisplay.h"
#include "trend/TrendViewState.h"
#include "trend/qt/TrendWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

// The k-th live row after `now`, a tenth of a second apart.
trend::ChartPoint LiveRow(std::int64_t now, int k) {
    trend::ChartPoint live;
    live.unixMilliseconds = now + k * 100;
    live.comNumber = 5;
    live.slaveAddress = 1;
    live.values = {5.93f, 23.5f, 6.0f, 38.0f};
    return live;
}

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void WriteRecord(const std::filesystem::path& file, long rows, std::int64_t startMs,
                 std::int64_t stepMs) {
    std::ofstream out(file, std::ios::binary);
    out << trend::kMeasurementCsvHeader << "\r\n";
    char line[160];
    for (long i = 0; i < rows; ++i) {
        const std::string time = measurement::FormatIsoLocalTime(startMs + i * stepMs, 3600);
        if (i % 50 == 49) {
            std::snprintf(line, sizeof line, "%s,COM5,1,,,,,no_response\r\n", time.c_str());
        } else {
            const double density = 38.50 - 0.5 * static_cast<double>(i) / static_cast<double>(rows);
            std::snprintf(line, sizeof line, "%s,COM5,1,5.93,%.1f,6.00,%.2f,ok\r\n", time.c_str(),
                          23.5 + (i % 7) * 0.1, density);
        }
        out << line;
    }
}

// The process's peak resident memory since the last ResetPeakMemory, in MB (Linux).
void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
double PeakMemoryMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return 0;
}

constexpr int kLiveRows = 50;

struct Figures {
    std::vector<double> read, series, drift, paint, live;
};

void Print(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-34s median %8.1f ms   min %8.1f ms   max %8.1f ms\n", what, v[v.size() / 2],
                v.front(), v.back());
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 10'000'000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    const std::filesystem::path directory = std::filesystem::temp_directory_path() /
                                            ("vellicor-trend-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    const std::filesystem::path file = directory / measurement::FileName(1);
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    // All rows within the week, its last minute left free.
    const std::int64_t step =
        std::max<std::int64_t>(1, (trend::kTrendHistoryMilliseconds - 60'000) / rows);
    WriteRecord(file, rows, now - rows * step, step);
    std::printf(
        "trend window loading the measurement record, %s platform (the real reader and "
        "Qt Charts window; paints offscreen unless a display platform is given)\n",
        std::getenv("QT_QPA_PLATFORM"));
    std::printf("record: %ld rows, %.1f MB\n", rows,
                static_cast<double>(std::filesystem::file_size(file)) / 1e6);

    Figures f;
    std::vector<double> peaks;
    std::size_t points = 0;
    for (int run = 0; run < runs; ++run) {
        const double before = PeakMemoryMb();
        ResetPeakMemory();
        const auto t0 = Clock::now();
        trend::ChartReadResult result =
            trend::ReadMeasurementRecords(directory, now - trend::kTrendHistoryMilliseconds,
                                          now + trend::kTrendFutureMilliseconds);
        const auto t1 = Clock::now();
        peaks.push_back(PeakMemoryMb());
        if (run == 0) {
            std::printf("resident before the read: %.0f MB\n", before);
        }
        points = result.points.size();
        const trend::DensityDrift drift =
            trend::ComputeDensityDrift(result.points, now - trend::kTrendHistoryMilliseconds, now);
        const auto t2 = Clock::now();
        // What a live row costs the trend itself (a view state of its own, on a copy of the
        // points), without Qt Charts: the four plots' lines and the drift.
        if (run == 0) {
            trend::TrendViewState state;
            state.SetPoints(result.points, now);
            std::vector<double> own;
            for (int k = 0; k < kLiveRows; ++k) {
                const trend::ChartPoint live = LiveRow(now, k);
                const auto before = Clock::now();
                state.AddPoint(live, now);
                for (std::size_t q = 0; q < trend::kQuantityCount; ++q) {
                    const trend::DisplayLines lines =
                        trend::BuildDisplayLines(state.Shown(), static_cast<trend::Quantity>(q),
                                                 state.From(), state.To(), &state.Summary());
                    (void)lines;
                }
                (void)trend::ComputeDensityDrift(state.Shown(), state.Summary(), state.From(),
                                                 state.To());
                own.push_back(Ms(before, Clock::now()));
            }
            Print("a live row: the lines and drift only", own);
        }
        trend::TrendWindow window;
        window.resize(900, 720);
        const auto t3 = Clock::now();
        window.SetPoints(std::move(result.points));
        const auto t4 = Clock::now();
        const QPixmap shot = window.grab();
        const auto t5 = Clock::now();
        // Live rows, each timed on its own, the window following them.
        for (int k = 0; k < kLiveRows; ++k) {
            const trend::ChartPoint live = LiveRow(now, k);
            const auto before = Clock::now();
            window.AddPoint(live);
            f.live.push_back(Ms(before, Clock::now()));
        }
        if (run == 0) {
            std::printf("points: %zu, skipped rows: %zu, %s\n", points, result.skippedRows,
                        trend::FormatDensityDrift(drift).c_str());
        }
        f.read.push_back(Ms(t0, t1));
        f.drift.push_back(Ms(t1, t2));
        f.series.push_back(Ms(t3, t4));
        f.paint.push_back(Ms(t4, t5));
    }
    Print("read and parse the CSV", f.read);
    std::sort(peaks.begin(), peaks.end());
    std::printf("%-34s max    %8.0f MB\n", "peak resident while reading", peaks.back());
    Print("drift over all points", f.drift);
    Print("fill the window's series", f.series);
    Print("first paint of the window", f.paint);
    Print("a live row, all points shown", f.live);
    std::filesystem::remove_all(directory);
    return 0;
}
