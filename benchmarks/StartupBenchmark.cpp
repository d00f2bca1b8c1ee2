// Start-up to the first image painted: the real serevin started on a 10,000-instance library,
// beside the same start on a library that holds only one series of 100 instances (goal: at
// most 1.5x). Both show the same first image (every stored file is a link to one slice), so
// the ratio is what the library's size costs before the user sees a picture. Each start is
// timed until the program's own stamp of the first image painted in cell 1-1 (its launch log
// at debug level); the picture is also looked for on the screen as a check. The program runs
// on a private Xvfb after one start that warms the page cache and the shader cache.
#include "benchmarks/LaunchScreen.h"
#include "benchmarks/LibraryFill.h"
#include "services/standalone/StandaloneDicomDatabase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kRuns = 5;

struct StartSeconds {
    double painted = -1;  // the program's stamp
    double onScreen = -1; // the first screen grab that shows the picture; -1 when none did
};

double median(std::vector<double> values)
{
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Medians of kRuns starts after one warm start; painted stays negative when a start logged no
// painted image.
StartSeconds medianStart(const launchbench::PrivateDisplay& display)
{
    const QString serevin = QStringLiteral(SEREVIN_APP_BINARY);
    launchbench::timeOneLaunch(display, serevin, {}, true);
    std::vector<double> painted;
    std::vector<double> onScreen;
    for (int run = 0; run < kRuns; ++run) {
        const launchbench::LaunchTimes times = launchbench::timeOneLaunch(display, serevin, {}, true);
        if (times.loggedSeconds < 0) return {};
        painted.push_back(times.loggedSeconds);
        if (times.screenSeconds >= 0) onScreen.push_back(times.screenSeconds);
    }
    return {median(painted), median(onScreen)};
}

void BM_StartupLibrary10000VsOneSeries(benchmark::State& state)
{
    launchbench::PrivateDisplay display;
    QString problem;
    if (!display.start(&problem)) {
        state.SkipWithError(problem.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        librarybench::fillTenThousandInstanceLibrary();
        const StartSeconds full = medianStart(display);
        librarybench::fillLibrary(1, 1);
        const StartSeconds one = medianStart(display);
        services::standalone::StandaloneDicomDatabase::instance().clearAllLocalData();
        if (full.painted < 0 || one.painted < 0) {
            state.SkipWithError("serevin did not log its first painted image");
            return;
        }
        state.counters["library_10000_first_image_painted_ms"] = full.painted * 1e3;
        state.counters["one_series_first_image_painted_ms"] = one.painted * 1e3;
        state.counters["library_10000_vs_one_series"] = full.painted / one.painted;
        if (full.onScreen >= 0) state.counters["library_10000_on_screen_ms"] = full.onScreen * 1e3;
        if (one.onScreen >= 0) state.counters["one_series_on_screen_ms"] = one.onScreen * 1e3;
    }
}
BENCHMARK(BM_StartupLibrary10000VsOneSeries)
    ->Name("BM_StartupLibrary10000VsOneSeries/to_first_image_painted")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
