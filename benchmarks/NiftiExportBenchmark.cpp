// Writing a 512 x 512 x 300 int32 labelmap as ".nii.gz", beside `gzip -6` of the same
// uncompressed file bytes, in one run.
#include "services/segmentation/NiftiLabelmapExport.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using services::segmentationExport::NiftiLabelmapExportInput;

constexpr int kWidth = 512;
constexpr int kHeight = 512;
constexpr int kDepth = 300;

// Three ellipsoids of labels 1 to 3 (about a tenth of the voxels) in an empty background.
NiftiLabelmapExportInput abdomenLabelmap(const QString& path)
{
    struct Organ {
        double cx, cy, cz, rx, ry, rz;
        int value;
    };
    const Organ organs[] = {{200, 260, 150, 120, 90, 80, 1}, {360, 300, 140, 40, 50, 60, 2},
                            {330, 180, 170, 60, 40, 50, 3}};
    NiftiLabelmapExportInput input;
    input.path = path;
    input.width = kWidth;
    input.height = kHeight;
    input.depth = kDepth;
    input.voxels = QList<int>(qsizetype(kWidth) * kHeight * kDepth, 0);
    int* voxels = input.voxels.data();
    for (int z = 0; z < kDepth; ++z) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                for (const Organ& organ : organs) {
                    const double dx = (x - organ.cx) / organ.rx, dy = (y - organ.cy) / organ.ry,
                                 dz = (z - organ.cz) / organ.rz;
                    if (dx * dx + dy * dy + dz * dz <= 1.0) {
                        voxels[(qsizetype(z) * kHeight + y) * kWidth + x] = organ.value;
                    }
                }
            }
        }
    }
    input.labels = {{QString(), QStringLiteral("Liver"), 1, true, {}},
                    {QString(), QStringLiteral("Kidney"), 2, true, {}},
                    {QString(), QStringLiteral("Spleen"), 3, true, {}}};
    return input;
}

// Seconds that `gzip -6` takes to compress file into another file; 0 when it failed.
double gzipSeconds(const QString& file, const QString& output)
{
    QProcess gzip;
    gzip.setStandardOutputFile(output);
    QElapsedTimer timer;
    timer.start();
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-6"), QStringLiteral("-c"), file});
    const bool finished = gzip.waitForFinished(600000);
    const double seconds = timer.nsecsElapsed() / 1e9;
    return finished && gzip.exitStatus() == QProcess::NormalExit && gzip.exitCode() == 0 ? seconds : 0;
}

void BM_NiftiGzExport512x512x300(benchmark::State& state)
{
    QTemporaryDir dir;
    NiftiLabelmapExportInput input = abdomenLabelmap(dir.path() + QStringLiteral("/labelmap.nii.gz"));
    // The same bytes uncompressed, for gzip.
    NiftiLabelmapExportInput plain = input;
    plain.path = dir.path() + QStringLiteral("/labelmap.nii");
    if (!services::segmentationExport::exportNiftiLabelmap(plain)) state.SkipWithError("the plain write failed");
    const qint64 bytes = QFile(plain.path).size();

    double ownSeconds = 0;
    double gzipTotal = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const bool written = services::segmentationExport::exportNiftiLabelmap(input);
        ownSeconds += timer.nsecsElapsed() / 1e9;

        state.PauseTiming();
        if (!written) state.SkipWithError("the export failed");
        gzipTotal += gzipSeconds(plain.path, dir.path() + QStringLiteral("/gzip.nii.gz"));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["file_mb"] = QFile(input.path).size() / 1e6;
    state.counters["gzip_file_mb"] = QFile(dir.path() + QStringLiteral("/gzip.nii.gz")).size() / 1e6;
    if (gzipTotal > 0) {
        state.counters["gzip6_s"] = gzipTotal / state.iterations();
        state.counters["export_vs_gzip6"] = ownSeconds / gzipTotal;
    }
}
BENCHMARK(BM_NiftiGzExport512x512x300)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
