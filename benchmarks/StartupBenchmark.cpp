// Start-up of the application controller up to the first series shown in cell 1-1, on a
// 10,000-instance library beside the same start on an empty library (goal: at most 1.5x).
// Each start builds a new controller and its window and runs launch from a zero-delay timer,
// as the launcher does; the clock stops when the first-series step has run. The files of the
// large library do not exist, so "shown" means the series was handed to cell 1-1 and the window's
// pending layout and paint have been carried out, so a cell whose drawing was left to the next
// update is counted in full. Thumbnails and the prefetch wait for the first painted image, which
// needs a real display: the launch benchmark times that.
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

struct StartSeconds {
    double firstSeries = -1; // to the end of the first-series step
};

// Seconds from the launch timer's start; negative when the cell does not hold a series
// although the library has one.
StartSeconds oneStart(bool expectSeries)
{
    auto controller = std::make_unique<StandaloneAppController>(qApp);
    QEventLoop loop;
    QElapsedTimer timer;
    StartSeconds seconds;
    timer.start();
    QTimer::singleShot(0, Qt::PreciseTimer, qApp, [&] {
        controller->launch();
        // Posted after launch's own zero-delay step, so it runs right after the first series.
        QTimer::singleShot(0, Qt::PreciseTimer, qApp, [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            seconds.firstSeries = timer.nsecsElapsed() / 1e9;
            loop.quit();
        });
    });
    loop.exec();
    const bool shown = !controller->mainWindow().centerViewPanel()->getDefaultModeViewportSeriesId(1, 1).isEmpty();
    controller.reset();
    QCoreApplication::processEvents();
    return shown == expectSeries ? seconds : StartSeconds{};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

StartSeconds medianStart(bool expectSeries)
{
    std::vector<double> first;
    for (int round = 0; round < kRounds; ++round) {
        const StartSeconds value = oneStart(expectSeries);
        if (value.firstSeries < 0) return {};
        first.push_back(value.firstSeries);
    }
    return {median(first)};
}

void BM_StartupFirstSeries10000VsEmpty(benchmark::State& state)
{
    importbench::SeriesFixture::instance(); // the private library location
    for (auto _ : state) {
        state.PauseTiming();
        librarybench::fillTenThousandInstanceLibrary();
        state.ResumeTiming();
        const StartSeconds full = medianStart(true);
        state.PauseTiming();
        services::standalone::StandaloneDicomDatabase::instance().clearAllLocalData();
        state.ResumeTiming();
        const StartSeconds empty = medianStart(false);
        if (full.firstSeries < 0 || empty.firstSeries < 0) {
            state.SkipWithError("cell 1-1 did not show what the library holds");
            return;
        }
        state.counters["startup_10000_ms"] = full.firstSeries * 1e3;
        state.counters["startup_empty_ms"] = empty.firstSeries * 1e3;
        state.counters["startup_10000_vs_empty"] = full.firstSeries / empty.firstSeries;
    }
}
BENCHMARK(BM_StartupFirstSeries10000VsEmpty)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
