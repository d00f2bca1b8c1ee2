// Importing a generated 1,000-file series, beside what a user could do by hand with the same
// files: a kernel copy of each file (copy_file_range, as the import copies) plus a loop that
// reads each file with GDCM (goal: import at most 1.2x that); also with GDCM decoding each
// frame, as the import's reader processes do, and with `cp -r` as the copy. Beside it the two
// halves of the import's reading: the separate reader process and the in-process read.
#include "benchmarks/ImportBenchmarkSeries.h"

#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportProbe.h"
#include "services/standalone/StandaloneDicomImportService.h"
#include "services/standalone/StandaloneDicomImportSupport.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <algorithm>
#include <iterator>

namespace {

using services::standalone::StandaloneDicomDatabase;
using services::standalone::StandaloneDicomImportService;

// Empties both the database rows and the managed file folder, so each iteration imports all 1,000
// files into an empty library.
void emptyLibrary()
{
    StandaloneDicomDatabase::instance().init();
    StandaloneDicomDatabase::instance().clearAllLocalData();
    QDir(StandaloneDicomImportService::instance().managedDicomDir()).removeRecursively();
}

void BM_ImportSeries1000(benchmark::State& state)
{
    auto& fixture = importbench::SeriesFixture::instance();
    const QStringList files = fixture.seriesFiles();
    double importSeconds = 0;
    double copySeconds = 0;
    double readSeconds = 0;
    double readDecodeSeconds = 0;
    double systemCopy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        emptyLibrary();
        // The four peers run with timing paused: a kernel copy into scratch, a GDCM read, a GDCM
        // read with decode, and cp -r. Each helper returns 0 on failure.
        const double peer[] = {importbench::kernelCopySeconds(files, fixture.scratchFolder()),
                               importbench::gdcmReadLoopSeconds(files), importbench::gdcmReadLoopSeconds(files, true),
                               importbench::systemCopySeconds(fixture.seriesFolder(), fixture.scratchFolder())};
        // A single 0 among the peers stops the whole benchmark with an error instead of skewing
        // the ratios.
        if (std::find(std::begin(peer), std::end(peer), 0.0) != std::end(peer)) {
            state.SkipWithError("the peer's copy or GDCM read failed");
            return;
        }
        copySeconds += peer[0];
        readSeconds += peer[1];
        readDecodeSeconds += peer[2];
        systemCopy += peer[3];
        // This timer measures only the import's wall time for the ratios below, separately from
        // the framework's own timing.
        QElapsedTimer timer;
        timer.start();
        state.ResumeTiming();

        const auto result = StandaloneDicomImportService::runImport({fixture.seriesFolder()});

        state.PauseTiming();
        importSeconds += timer.nsecsElapsed() / 1e9;
        // Only the imported-file count is checked. A short import marks an error, but the
        // remaining iterations still run.
        if (result.importedFileCount != importbench::kSeriesFileCount) {
            state.SkipWithError("not every file was imported");
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * importbench::kSeriesFileCount);
    state.SetLabel("the import also decodes every frame in its reader processes and writes the library");
    state.counters["peer_kernel_copy_plus_gdcm_read_files_per_s"] =
        state.iterations() * importbench::kSeriesFileCount / (copySeconds + readSeconds);
    // For example, 1.8 s of import over 1.5 s of peer gives 1.2, which is the stated goal's limit.
    state.counters["import_vs_peer_kernel_copy_plus_gdcm_read"] = importSeconds / (copySeconds + readSeconds);
    state.counters["import_vs_peer_kernel_copy_plus_gdcm_read_and_decode"] =
        importSeconds / (copySeconds + readDecodeSeconds);
    // The cp -r time includes starting the cp program.
    state.counters["import_vs_cp_r_plus_gdcm_read"] = importSeconds / (systemCopy + readSeconds);
}
BENCHMARK(BM_ImportSeries1000)
    ->Name("BM_ImportSeries1000/vs_peer_kernel_copy_plus_gdcm_read")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The peer's copy alone.
void BM_PeerKernelCopy1000(benchmark::State& state)
{
    auto& fixture = importbench::SeriesFixture::instance();
    const QStringList files = fixture.seriesFiles();
    for (auto _ : state) {
        state.PauseTiming();
        // The scratch folder must be empty, because kernelCopyFile opens its destination with
        // O_EXCL and fails if the file already exists.
        QDir(fixture.scratchFolder()).removeRecursively();
        QDir().mkpath(fixture.scratchFolder());
        state.ResumeTiming();
        for (const QString& file : files) {
            // The destination keeps the source's file name.
            if (!importbench::kernelCopyFile(file, fixture.scratchFolder() + QLatin1Char('/') + QFileInfo(file).fileName())) {
                state.SkipWithError("a kernel copy failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * importbench::kSeriesFileCount);
}
BENCHMARK(BM_PeerKernelCopy1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What the separate reader process adds: it reads every file once more, ahead of the import.
void BM_ImportReaderProcessOnly1000(benchmark::State& state)
{
    const QStringList files = importbench::SeriesFixture::instance().seriesFiles();
    for (auto _ : state) {
        // The timed work is building the probe over every file and then querying each index.
        services::standalone::StandaloneDicomImportProbe probe(files);
        int passed = 0;
        for (int i = 0; i < files.size(); ++i) {
            passed += probe.passed(i) ? 1 : 0;
        }
        // Keeps the counts alive, so the queries are not optimized away.
        benchmark::DoNotOptimize(passed);
    }
    state.SetItemsProcessed(state.iterations() * importbench::kSeriesFileCount);
}
BENCHMARK(BM_ImportReaderProcessOnly1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ImportInProcessReadOnly1000(benchmark::State& state)
{
    const QStringList files = importbench::SeriesFixture::instance().seriesFiles();
    for (auto _ : state) {
        int records = 0;
        for (const QString& file : files) {
            // Counts files whose readInstanceRecord result tests true.
            records += services::standalone::importing::readInstanceRecord(file) ? 1 : 0;
        }
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * importbench::kSeriesFileCount);
}
BENCHMARK(BM_ImportInProcessReadOnly1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
