// Exporting generated series as zip archives, beside `zip -r` of the same files: the large
// 300-slice 512 x 512 CT (goal: at most 1.0x) and 1,000 small files. zip -r compresses on one
// thread while the export compresses on one thread per core: the CPU time of each (the export's
// process, zip's own) stands beside the wall-clock ratio.
#include "benchmarks/ImportBenchmarkSeries.h"

#include "services/standalone/StandaloneZipExportWriter.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <sys/resource.h>

namespace {

namespace zip = services::standalone::zip;

// Seconds and microseconds are summed separately for user and system time. For example, user 1 s
// 600000 µs plus system 0 s 500000 µs gives 1 + 1.1 = 2.1 s. usage is zero-initialised, so a
// failing getrusage yields 0.
double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time of every thread of this process.
double processCpuSeconds()
{
    return cpuSeconds(RUSAGE_SELF);
}

// CPU time of the child processes that ended and were waited for.
double childrenCpuSeconds()
{
    return cpuSeconds(RUSAGE_CHILDREN);
}

struct PeerCost {
    // Callers treat wall <= 0 as a failed zip run.
    double wall = 0; // 0 when zip failed
    double cpu = 0;
};

PeerCost zipR(const QString& seriesFolder, const QString& archive)
{
    // The old archive is removed first because zip -r updates an existing archive instead of
    // writing a new one.
    QFile::remove(archive);
    const double cpuBefore = childrenCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    // zip runs in seriesFolder with "." as its input, so the archive entries get paths relative to
    // the series folder.
    const int exitCode = importbench::runProgram(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-q"),
                                                                         archive, QStringLiteral(".")},
                                                 seriesFolder);
    const double seconds = timer.nsecsElapsed() / 1e9;
    // RUSAGE_CHILDREN counts only children that were waited for, so this difference includes zip
    // only once runProgram has waited for it.
    const double cpu = childrenCpuSeconds() - cpuBefore;
    QFile::remove(archive);
    return exitCode == 0 ? PeerCost{seconds, cpu} : PeerCost{};
}

// Each iteration times the export with its own clock and process CPU time. It then pauses the
// framework's timing and runs zip -r on the same folder, so the benchmark's real time covers the
// export alone.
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
    double peerCpuSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = processCpuSeconds();
        int skipped = 0;
        const zip::WriteOutcome outcome = zip::writeArchive(zip::buildExportEntries(files, &skipped), archive);
        ownSeconds += timer.nsecsElapsed() / 1e9;
        ownCpuSeconds += processCpuSeconds() - cpuBefore;

        state.PauseTiming();
        // An entry count different from the file count, for example from a file buildExportEntries
        // skipped, fails the iteration just like an error code.
        if (outcome.errorCode != 0 || outcome.entryCount != files.size()) {
            state.SkipWithError("the export failed");
        }
        const PeerCost peer = zipR(seriesFolder, peerArchive);
        if (peer.wall <= 0) state.SkipWithError("zip -r failed");
        peerSeconds += peer.wall;
        peerCpuSeconds += peer.cpu;
        QFile::remove(archive);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * files.size());
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetLabel(QStringLiteral("zip -r on 1 thread, the export on %1: compare the CPU time too")
                       .arg(QThread::idealThreadCount())
                       .toStdString());
    if (peerSeconds > 0) {
        const double iterations = double(state.iterations());
        // The counters are per-iteration averages and are set only when zip succeeded at least
        // once. An export of 0.8 s beside zip's 1.0 s gives export_vs_zip_r 0.8.
        state.counters["zip_r_ms"] = peerSeconds * 1e3 / iterations;
        state.counters["zip_r_cpu_ms"] = peerCpuSeconds * 1e3 / iterations;
        state.counters["export_cpu_ms"] = ownCpuSeconds * 1e3 / iterations;
        state.counters["export_vs_zip_r"] = ownSeconds / peerSeconds;
        if (peerCpuSeconds > 0) state.counters["export_cpu_vs_zip_r_cpu"] = ownCpuSeconds / peerCpuSeconds;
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
    double cpu = 0;
    for (auto _ : state) {
        // Here the framework's real time measures zip -r itself; only its CPU time is gathered by
        // hand.
        const PeerCost peer = zipR(fixture.seriesFolder(), archive);
        if (peer.wall <= 0) state.SkipWithError("zip -r failed");
        cpu += peer.cpu;
    }
    state.SetItemsProcessed(state.iterations() * importbench::kSeriesFileCount);
    state.SetLabel("one thread");
    state.counters["zip_r_cpu_ms"] = cpu * 1e3 / double(state.iterations());
}
BENCHMARK(BM_ZipR1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
