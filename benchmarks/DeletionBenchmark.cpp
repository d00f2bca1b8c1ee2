// Deleting a 5,000-file series from the library, and the start-up sweep that finishes such a
// deletion killed right after its rows went, beside `rm -r` of the same folder. Both hold the
// store against every import meanwhile, so they should cost about what the removal itself costs.
// Every stored file is a real copy of one generated slice with blocks of its own, written back
// to the disk before the clock starts, so that each side removes what a user's library holds.
#include "benchmarks/ImportBenchmarkSeries.h"

#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportJournal.h"
#include "services/standalone/StandaloneDicomImportService.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

namespace {

using services::standalone::StandaloneDicomDatabase;
using services::standalone::StandaloneDicomImportService;
using services::standalone::StandaloneDicomInstanceRecord;

constexpr int kDeletedFileCount = 5000;
const QString kStudyUid = QStringLiteral("1.2.826.0.1.3680043.8.498.60");
const QString kSeriesUid = kStudyUid + QStringLiteral(".1");

QString seriesFolder()
{
    return StandaloneDicomImportService::instance().managedDicomDir() + QLatin1Char('/') + kStudyUid +
           QLatin1Char('/') + kSeriesUid;
}

// Writes the bytes into a new file; false when that failed.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(bytes) == bytes.size();
}

// An empty library, then one series of kDeletedFileCount instances written straight into it,
// each stored file a copy of one generated slice, on the disk. Returns the stored paths; empty
// when a file could not be written.
QStringList fillSeries()
{
    StandaloneDicomDatabase& database = StandaloneDicomDatabase::instance();
    database.init();
    database.clearAllLocalData();
    QDir(StandaloneDicomImportService::instance().managedDicomDir()).removeRecursively();
    QFile sliceFile(importbench::SeriesFixture::instance().seriesFiles().value(0));
    if (!sliceFile.open(QIODevice::ReadOnly)) return {};
    const QByteArray slice = sliceFile.readAll();
    QDir().mkpath(seriesFolder());
    QList<StandaloneDicomInstanceRecord> records;
    QStringList paths;
    for (int i = 0; i < kDeletedFileCount; ++i) {
        StandaloneDicomInstanceRecord record;
        record.studyInstanceUid = kStudyUid;
        record.seriesInstanceUid = kSeriesUid;
        record.modality = QStringLiteral("CT");
        record.sopInstanceUid = QStringLiteral("%1.%2").arg(kSeriesUid).arg(i + 1);
        record.instanceNumber = QString::number(i + 1);
        record.numberOfFrames = 1;
        record.filePath = seriesFolder() + QLatin1Char('/') + record.sopInstanceUid + QStringLiteral(".dcm");
        record.fileUri = QUrl::fromLocalFile(record.filePath).toString(QUrl::FullyEncoded);
        if (!writeFile(record.filePath, slice)) return {};
        paths.append(record.filePath);
        records.append(record);
    }
    database.upsertInstances(records);
    // Written back, so that neither side removes files whose blocks were never allocated.
    const int folder = ::open(QFile::encodeName(seriesFolder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::syncfs(folder);
        ::close(folder);
    }
    return paths;
}

// What the deletion costs at least: removing the folder with the system's own tool.
double systemRemoveSeconds()
{
    if (fillSeries().isEmpty()) return 0;
    QElapsedTimer timer;
    timer.start();
    if (importbench::runProgram(QStringLiteral("rm"), {QStringLiteral("-r"), seriesFolder()}) != 0) return 0;
    return timer.nsecsElapsed() / 1e9;
}

void BM_DeleteSeries5000(benchmark::State& state)
{
    double deleteSeconds = 0;
    double peerSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double peer = systemRemoveSeconds();
        if (peer <= 0 || fillSeries().isEmpty()) {
            state.SkipWithError("the series could not be written or removed");
            return;
        }
        peerSeconds += peer;
        QElapsedTimer timer;
        timer.start();
        state.ResumeTiming();

        const auto result = StandaloneDicomImportService::runDeleteSeries(kSeriesUid);

        state.PauseTiming();
        deleteSeconds += timer.nsecsElapsed() / 1e9;
        if (!result.success || result.deletedFileCount != kDeletedFileCount) {
            state.SkipWithError("the series was not deleted whole");
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDeletedFileCount);
    // The peer does less: it removes the files alone, while the deletion also removes the rows
    // and holds the store. Both remove on one thread.
    state.SetLabel("real files, on disk; rm -r removes the files only, the deletion also its rows; both one thread");
    state.counters["rm_r_ms"] = peerSeconds * 1e3 / double(state.iterations());
    state.counters["delete_vs_rm_r"] = peerSeconds > 0 ? deleteSeconds / peerSeconds : 0;
}
BENCHMARK(BM_DeleteSeries5000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A deletion killed after its commit: its journal names every file, no row does.
void BM_SweepKilledDeletion5000(benchmark::State& state)
{
    const QString root = StandaloneDicomImportService::instance().managedDicomDir();
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList paths = fillSeries();
        if (paths.isEmpty()) {
            state.SkipWithError("the series could not be written");
            return;
        }
        QByteArray noted;
        for (const QString& path : paths) noted += QDir(root).relativeFilePath(path).toUtf8() + '\n';
        QFile journal(services::standalone::importing::importJournalFolder(root) +
                      QStringLiteral("/1-0000000000000000.journal"));
        QDir().mkpath(QFileInfo(journal).absolutePath());
        if (!journal.open(QIODevice::WriteOnly) || journal.write(noted) != noted.size()) {
            state.SkipWithError("the journal could not be written");
            return;
        }
        journal.close();
        StandaloneDicomDatabase::instance().deleteSeries(kSeriesUid);
        state.ResumeTiming();

        const int removed = services::standalone::importing::removeAbandonedImportFiles(root);

        state.PauseTiming();
        if (removed != kDeletedFileCount) state.SkipWithError("the sweep did not remove every file");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDeletedFileCount);
}
BENCHMARK(BM_SweepKilledDeletion5000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
