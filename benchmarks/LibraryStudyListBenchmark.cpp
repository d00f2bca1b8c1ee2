// The study list of a 10,000-instance library beside that of an empty one (goal: at most
// 1.5x), loaded as the viewer loads it at start-up: on a connection opened for it, so the
// file's opening and the schema check count as well. The same loads on a connection that
// is already open are reported beside them.
#include "benchmarks/ImportBenchmarkSeries.h"
#include "benchmarks/LibraryFill.h"

#include "data/dicom/ImageId.h"
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportService.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace {

using services::standalone::StandaloneDicomDatabase;
using services::standalone::StandaloneDicomImportService;
using services::standalone::StandaloneDicomInstanceRecord;

using librarybench::kStudies;
constexpr int kRounds = 25;

// Median seconds of one study-list load, each on a connection of its own (closed before
// the load, so it opens the file afresh, checks the schema and reads with a cold page cache),
// or all on one connection that stays open.
double medianLoadSeconds(bool newConnection, qsizetype expectedGroups)
{
    std::vector<double> seconds;
    for (int round = 0; round < kRounds; ++round) {
        if (newConnection) {
            QSqlDatabase::database(StandaloneDicomDatabase::instance().connectionName(), false).close();
        }
        QElapsedTimer timer;
        timer.start();
        const qsizetype groups = StandaloneDicomImportService::instance().loadStudyDisplaySetGroups().size();
        seconds.push_back(timer.nsecsElapsed() / 1e9);
        if (groups != expectedGroups) return 0;
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

void BM_StudyList10000VsEmpty(benchmark::State& state)
{
    importbench::SeriesFixture::instance(); // the private library location
    for (auto _ : state) {
        state.PauseTiming();
        librarybench::fillTenThousandInstanceLibrary();
        state.ResumeTiming();
        const double fullNew = medianLoadSeconds(true, kStudies);
        const double fullOpen = medianLoadSeconds(false, kStudies);
        state.PauseTiming();
        StandaloneDicomDatabase::instance().clearAllLocalData();
        state.ResumeTiming();
        const double emptyNew = medianLoadSeconds(true, 0);
        const double emptyOpen = medianLoadSeconds(false, 0);
        if (fullNew == 0 || emptyNew == 0) {
            state.SkipWithError("the study list was not what the library holds");
            return;
        }
        state.counters["list_10000_ms"] = fullNew * 1e3;
        state.counters["list_empty_ms"] = emptyNew * 1e3;
        state.counters["list_10000_vs_empty"] = fullNew / emptyNew;
        state.counters["open_connection_list_10000_ms"] = fullOpen * 1e3;
        state.counters["open_connection_list_empty_ms"] = emptyOpen * 1e3;
        state.counters["open_connection_10000_vs_empty"] = fullOpen / emptyOpen;
    }
}
BENCHMARK(BM_StudyList10000VsEmpty)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

namespace librarybench {

void fillTenThousandInstanceLibrary()
{
    StandaloneDicomDatabase& database = StandaloneDicomDatabase::instance();
    database.init();
    database.clearAllLocalData();
    const QString root = StandaloneDicomImportService::instance().managedDicomDir();
    // Every stored file is there, as the start-up load checks: links to one generated slice.
    const QByteArray slice = QFile::encodeName(importbench::SeriesFixture::instance().seriesFiles().value(0));
    for (int study = 0; study < kStudies; ++study) {
        QList<StandaloneDicomInstanceRecord> records;
        const QString studyUid = QStringLiteral("1.2.826.0.1.3680043.8.498.50.%1").arg(study + 1);
        for (int series = 0; series < kSeriesPerStudy; ++series) {
            const QString seriesUid = QStringLiteral("%1.%2").arg(studyUid).arg(series + 1);
            QDir().mkpath(QStringLiteral("%1/%2/%3").arg(root, studyUid, seriesUid));
            for (int instance = 0; instance < kInstancesPerSeries; ++instance) {
                StandaloneDicomInstanceRecord record;
                record.studyInstanceUid = studyUid;
                record.patientName = QStringLiteral("PATIENT^%1").arg(study);
                record.patientId = QStringLiteral("P%1").arg(study);
                record.studyDescription = QStringLiteral("CT CHEST ABDOMEN");
                record.studyDate = QStringLiteral("2024%1").arg(study + 101, 4, 10, QLatin1Char('0'));
                record.studyTime = QStringLiteral("101500");
                record.seriesInstanceUid = seriesUid;
                record.modality = QStringLiteral("CT");
                record.seriesNumber = QString::number(series + 1);
                record.seriesDescription = QStringLiteral("AXIAL 1.25");
                record.sopClassUid = QStringLiteral("1.2.840.10008.5.1.4.1.1.2");
                record.sopInstanceUid = QStringLiteral("%1.%2").arg(seriesUid).arg(instance + 1);
                record.instanceNumber = QString::number(instance + 1);
                record.numberOfFrames = 1;
                record.filePath =
                    QStringLiteral("%1/%2/%3/%4.dcm").arg(root, studyUid, seriesUid, record.sopInstanceUid);
                record.fileUri = QStringLiteral("file://") + record.filePath;
                ::link(slice.constData(), QFile::encodeName(record.filePath).constData());
                record.transferSyntaxUid = QStringLiteral("1.2.840.10008.1.2.1");
                records.append(record);
            }
        }
        database.upsertInstances(records);
    }
    // As a library is found at start-up: its last connection closed, the log written back.
    QSqlQuery checkpoint(database.currentDatabase());
    checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

} // namespace librarybench
