// Start-up of the application controller up to the first series shown in cell 1-1, on a
// 10,000-instance library beside the same start on an empty library (goal: at most 1.5x).
// Each start builds a new controller and its window and runs launch from a zero-delay timer,
// as the launcher does; the clock stops when the first-series step has run. The files of the
// large library do not exist, so "shown" means the series was handed to cell 1-1.
#include "app/controllers/StandaloneAppController.h"
#include "benchmarks/ImportBenchmarkSeries.h"
#include "benchmarks/LibraryFill.h"
#include "services/standalone/StandaloneDicomDatabase.h"
#include "ui/center/CenterViewPanel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using app::standalone::controllers::StandaloneAppController;

constexpr int kRounds = 5;

// Seconds from the launch timer's start to the end of the first-series step; negative when
// the cell does not hold a series although the library has one.
double oneStartSeconds(bool expectSeries)
{
    auto controller = std::make_unique<StandaloneAppController>(qApp);
    QEventLoop loop;
    QElapsedTimer timer;
    double seconds = -1;
    timer.start();
    QTimer::singleShot(0, Qt::PreciseTimer, qApp, [&] {
        controller->launch();
        // Posted after launch's own zero-delay step, so it runs right after the first series.
        QTimer::singleShot(0, Qt::PreciseTimer, qApp, [&] {
            seconds = timer.nsecsElapsed() / 1e9;
            loop.quit();
        });
    });
    loop.exec();
    const bool shown = !controller->mainWindow().centerViewPanel()->getDefaultModeViewportSeriesId(1, 1).isEmpty();
    controller.reset();
    QCoreApplication::processEvents();
    return shown == expectSeries ? seconds : -1;
}

double medianStartSeconds(bool expectSeries)
{
    std::vector<double> seconds;
    for (int round = 0; round < kRounds; ++round) {
        const double value = oneStartSeconds(expectSeries);
        if (value < 0) return -1;
        seconds.push_back(value);
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

void BM_StartupFirstSeries10000VsEmpty(benchmark::State& state)
{
    importbench::SeriesFixture::instance(); // the private library location
    for (auto _ : state) {
        state.PauseTiming();
        librarybench::fillTenThousandInstanceLibrary();
        state.ResumeTiming();
        const double full = medianStartSeconds(true);
        state.PauseTiming();
        services::standalone::StandaloneDicomDatabase::instance().clearAllLocalData();
        state.ResumeTiming();
        const double empty = medianStartSeconds(false);
        if (full < 0 || empty < 0) {
            state.SkipWithError("cell 1-1 did not show what the library holds");
            return;
        }
        state.counters["startup_10000_ms"] = full * 1e3;
        state.counters["startup_empty_ms"] = empty * 1e3;
        state.counters["startup_10000_vs_empty"] = full / empty;
    }
}
BENCHMARK(BM_StartupFirstSeries10000VsEmpty)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
