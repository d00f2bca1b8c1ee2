// Launch to the first image: the real serevin started on a library that holds a 300-slice
// 512 x 512 CT, timed until the first image of cell 1-1 is painted (the program logs that
// moment with a steady-clock stamp at debug level), beside Aeskulap started with the same
// files on its command line, timed until its first image is seen on the screen (goal: serevin
// at most 1.0x Aeskulap). Both run on a private Xvfb, one after the other, after one start of
// each that warms the page cache and the shader cache. Serevin's first image is also looked
// for on the screen, with the same test as Aeskulap's, as a check on the comparison.
#include "benchmarks/ImportBenchmarkSeries.h"
#include "benchmarks/LaunchScreen.h"
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportService.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

namespace {

constexpr int kRuns = 5;

using launchbench::LaunchTimes;
using launchbench::timeOneLaunch;

double median(std::vector<double> values)
{
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double best(const std::vector<double>& values)
{
    return values.empty() ? -1 : *std::min_element(values.begin(), values.end());
}

bool importLargeSeries()
{
    auto& fixture = importbench::SeriesFixture::instance();
    const QString folder = fixture.largeSeriesFolder();
    services::standalone::StandaloneDicomDatabase::instance().clearAllLocalData();
    const auto result = services::standalone::StandaloneDicomImportService::runImport({folder});
    return result.importedFileCount == importbench::kLargeSeriesFileCount;
}

void BM_LaunchToFirstImageVsAeskulap(benchmark::State& state)
{
    launchbench::PrivateDisplay display;
    QString problem;
    if (!display.start(&problem)) {
        state.SkipWithError(problem.toStdString().c_str());
        return;
    }
    if (!importLargeSeries()) {
        state.SkipWithError("the 300-slice series could not be imported");
        return;
    }
    const QString serevin = QStringLiteral(SEREVIN_APP_BINARY);
    const QString aeskulap = QStandardPaths::findExecutable(QStringLiteral("aeskulap"));
    const QStringList files = importbench::SeriesFixture::filesOf(importbench::SeriesFixture::instance().largeSeriesFolder());

    for (auto _ : state) {
        // Warm starts: the files in the page cache, the shader cache filled.
        timeOneLaunch(display, serevin, {}, true);
        if (!aeskulap.isEmpty()) timeOneLaunch(display, aeskulap, files, false);

        std::vector<double> logged;
        std::vector<double> onScreen;
        std::vector<double> peer;
        double poll = 0;
        for (int run = 0; run < kRuns; ++run) {
            const LaunchTimes own = timeOneLaunch(display, serevin, {}, true);
            if (own.loggedSeconds < 0) {
                state.SkipWithError("serevin did not log its first painted image");
                return;
            }
            logged.push_back(own.loggedSeconds);
            if (own.screenSeconds >= 0) onScreen.push_back(own.screenSeconds);
            poll = std::max(poll, own.pollSeconds);
            if (aeskulap.isEmpty()) continue;
            const LaunchTimes other = timeOneLaunch(display, aeskulap, files, false);
            if (other.screenSeconds >= 0) peer.push_back(other.screenSeconds);
            poll = std::max(poll, other.pollSeconds);
        }
        state.counters["serevin_first_image_ms"] = median(logged) * 1e3;
        state.counters["serevin_first_image_on_screen_ms"] = median(onScreen) * 1e3;
        state.counters["screen_poll_ms"] = poll * 1e3;
        if (aeskulap.isEmpty()) {
            state.SetLabel("aeskulap is not installed: no comparison");
            continue;
        }
        if (peer.empty()) {
            state.SkipWithError("aeskulap's image never appeared on the screen");
            return;
        }
        state.counters["aeskulap_first_image_ms"] = median(peer) * 1e3;
        state.counters["serevin_vs_aeskulap"] = median(logged) / median(peer);
        state.counters["serevin_vs_aeskulap_on_screen"] = median(onScreen) / median(peer);
        // The quickest start of each, which other work on the machine disturbs least.
        state.counters["serevin_vs_aeskulap_best"] = best(logged) / best(peer);
    }
    // The next benchmark starts on an empty library, as it would without this one.
    services::standalone::StandaloneDicomDatabase::instance().clearAllLocalData();
}
BENCHMARK(BM_LaunchToFirstImageVsAeskulap)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
