// Exporting generated series as zip archives, beside `zip -r` of the same files: the large
// 300-slice 512 x 512 CT (goal: at most 1.0x) and 1,000 small files.
#include "benchmarks/ImportBenchmarkSeries.h"

#include "services/standalone/StandaloneZipExportWriter.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFileInfo>

#include <sys/resource.h>

namespace {

namespace zip = services::standalone::zip;

// CPU time of every thread of this process.
double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double zipRSeconds(const QString& seriesFolder, const QString& archive)
{
    QFile::remove(archive);
    QElapsedTimer timer;
    timer.start();
    const int exitCode = importbench::runProgram(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-q"),
                                                                         archive, QStringLiteral(".")},
                                                 seriesFolder);
    const double seconds = timer.nsecsElapsed() / 1e9;
    QFile::remove(archive);
    return exitCode == 0 ? seconds : 0;
}

void exportBesideZipR(benchmark::State& state, const QString& seriesFolder)
{
    auto& fixture = importbench::SeriesFixture::instance();
    QDir().mkpath(fixture.scratchFolder());
    const QString archive = fixture.scratchFolder() + QStringLiteral("/series.zip");
    const QString peerArchive = fixture.scratchFolder() + QStringLiteral("/peer.zip");
    const QStringList files = importbench::SeriesFixture::filesOf(seriesFolder);
    qint64 bytes = 0;
    for (const QString& file : files) {
        bytes += QFileInfo(file).size();
    }

    double ownSeconds = 0;
    double ownCpuSeconds = 0;
    double peerSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = processCpuSeconds();
        int skipped = 0;
        const zip::WriteOutcome outcome = zip::writeArchive(zip::buildExportEntries(files, &skipped), archive);
        ownSeconds += timer.nsecsElapsed() / 1e9;
        ownCpuSeconds += processCpuSeconds() - cpuBefore;

        state.PauseTiming();
        if (outcome.errorCode != 0 || outcome.entryCount != files.size()) {
            state.SkipWithError("the export failed");
        }
        peerSeconds += zipRSeconds(seriesFolder, peerArchive);
        QFile::remove(archive);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * files.size());
    state.SetBytesProcessed(state.iterations() * bytes);
    if (peerSeconds > 0) {
        state.counters["zip_r_ms"] = peerSeconds * 1e3 / double(state.iterations());
        state.counters["export_cpu_ms"] = ownCpuSeconds * 1e3 / double(state.iterations());
        state.counters["export_vs_zip_r"] = ownSeconds / peerSeconds;
    }
}

void BM_ZipExportLargeSeries300(benchmark::State& state)
{
    exportBesideZipR(state, importbench::SeriesFixture::instance().largeSeriesFolder());
}
BENCHMARK(BM_ZipExportLargeSeries300)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ZipExport1000(benchmark::State& state)
{
    exportBesideZipR(state, importbench::SeriesFixture::instance().seriesFolder());
}
BENCHMARK(BM_ZipExport1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ZipR1000(benchmark::State& state)
{
    auto& fixture = importbench::SeriesFixture::instance();
    QDir().mkpath(fixture.scratchFolder());
    const QString archive = fixture.scratchFolder() + QStringLiteral("/peer.zip");
    for (auto _ : state) {
        if (zipRSeconds(fixture.seriesFolder(), archive) == 0) {
            state.SkipWithError("zip -r failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * importbench::kSeriesFileCount);
}
BENCHMARK(BM_ZipR1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
