// A measurement record of 1 million rows (about 7 days of polling every 0.6 s, one row in 50 a
// missing reply) loaded into the trend window: reading and parsing the file, the drift over all
// of it, filling the chart's series, the first paint, and one live row after that. Runs on the
// offscreen platform unless a platform is given.
//
//     trend_load_bench [rows] [runs]     (default 1000000 rows, 5 runs)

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
#include "trend/qt/TrendWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void WriteRecord(const std::filesystem::path& file, long rows, std::int64_t startMs) {
    std::ofstream out(file, std::ios::binary);
    out << trend::kMeasurementCsvHeader << "\n";
    char line[160];
    for (long i = 0; i < rows; ++i) {
        const std::int64_t at = startMs + i * 600;
        const QString time =
            QDateTime::fromMSecsSinceEpoch(at, Qt::OffsetFromUTC, 3600).toString(Qt::ISODateWithMs);
        if (i % 50 == 49) {
            std::snprintf(line, sizeof line, "%s,COM5,1,,,,,no_response\n",
                          time.toUtf8().constData());
        } else {
            const double density = 38.50 - 0.5 * static_cast<double>(i) / static_cast<double>(rows);
            std::snprintf(line, sizeof line, "%s,COM5,1,5.93,%.1f,6.00,%.2f,ok\n",
                          time.toUtf8().constData(), 23.5 + (i % 7) * 0.1, density);
        }
        out << line;
    }
}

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
    const long rows = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("vellicor-trend-bench-" + std::to_string(getpid()) + ".csv");
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    WriteRecord(file, rows, now - rows * 600);
    std::printf(
        "trend window loading the measurement record, %s platform (the real reader and "
        "Qt Charts window; paints offscreen unless a display platform is given)\n",
        std::getenv("QT_QPA_PLATFORM"));
    std::printf("record: %ld rows, %.1f MB\n", rows,
                static_cast<double>(std::filesystem::file_size(file)) / 1e6);

    Figures f;
    std::size_t points = 0;
    for (int run = 0; run < runs; ++run) {
        const auto t0 = Clock::now();
        trend::CsvReadResult result = trend::ReadMeasurementCsv(file, now - 8LL * 24 * 3600 * 1000);
        const auto t1 = Clock::now();
        points = result.points.size();
        const trend::DensityDrift drift =
            trend::ComputeDensityDrift(result.points, now - 8LL * 24 * 3600 * 1000, now);
        const auto t2 = Clock::now();
        trend::TrendWindow window;
        window.resize(900, 720);
        const auto t3 = Clock::now();
        window.SetPoints(std::move(result.points));
        const auto t4 = Clock::now();
        const QPixmap shot = window.grab();
        const auto t5 = Clock::now();
        trend::TrendPoint live;
        live.unixMilliseconds = now + 600;
        live.comNumber = 5;
        live.slaveAddress = 1;
        live.values = {5.93, 23.5, 6.0, 38.0};
        window.AddPoint(live);
        const auto t6 = Clock::now();
        if (run == 0) {
            std::printf("points: %zu, skipped rows: %zu, %s\n", points, result.skippedRows,
                        trend::FormatDensityDrift(drift).c_str());
        }
        f.read.push_back(Ms(t0, t1));
        f.drift.push_back(Ms(t1, t2));
        f.series.push_back(Ms(t3, t4));
        f.paint.push_back(Ms(t4, t5));
        f.live.push_back(Ms(t5, t6));
    }
    Print("read and parse the CSV", f.read);
    Print("drift over all points", f.drift);
    Print("fill the window's series", f.series);
    Print("first paint of the window", f.paint);
    Print("one live row, all points shown", f.live);
    std::filesystem::remove(file);
    return 0;
}
