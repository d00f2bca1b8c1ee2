// Writing a 512 x 512 x 300 int32 labelmap as ".nii.gz", beside zlib at level 6 (the level the
// export writes at) compressing the same file bytes in this process, from memory into a gzip
// file that is synced to disk before it counts as written, as the export's file is.
#include "services/segmentation/NiftiLabelmapExport.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool writeAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0) return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

// Seconds that zlib takes at level 6 to write bytes as one gzip stream into output, synced;
// 0 when it failed.
double zlibLevel6Seconds(const QByteArray& bytes, const QString& output)
{
    QElapsedTimer timer;
    timer.start();
    const int fd = ::open(QFile::encodeName(output).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    z_stream stream{};
    // 15 window bits plus 16: a gzip header and trailer around the deflate stream.
    bool ok = deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    std::vector<unsigned char> out(std::size_t(1) << 20);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    int result = Z_OK;
    while (ok && result != Z_STREAM_END) {
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        result = deflate(&stream, Z_FINISH);
        ok = (result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR) &&
             writeAll(fd, out.data(), out.size() - stream.avail_out);
    }
    deflateEnd(&stream);
    ok = ::fdatasync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    const double seconds = timer.nsecsElapsed() / 1e9;
    return ok ? seconds : 0;
}

void BM_NiftiGzExport512x512x300(benchmark::State& state)
{
    QTemporaryDir dir;
    NiftiLabelmapExportInput input = abdomenLabelmap(dir.path() + QStringLiteral("/labelmap.nii.gz"));
    // The same bytes uncompressed, read into memory for zlib.
    NiftiLabelmapExportInput plain = input;
    plain.path = dir.path() + QStringLiteral("/labelmap.nii");
    if (!services::segmentationExport::exportNiftiLabelmap(plain)) state.SkipWithError("the plain write failed");
    QByteArray plainBytes;
    {
        QFile file(plain.path);
        if (file.open(QIODevice::ReadOnly)) plainBytes = file.readAll();
    }
    const qint64 bytes = plainBytes.size();
    const QString zlibPath = dir.path() + QStringLiteral("/zlib.nii.gz");

    std::vector<double> own;
    std::vector<double> zlib;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const bool written = services::segmentationExport::exportNiftiLabelmap(input);
        own.push_back(timer.nsecsElapsed() / 1e9);

        state.PauseTiming();
        if (!written) state.SkipWithError("the export failed");
        const double zlibSeconds = zlibLevel6Seconds(plainBytes, zlibPath);
        if (zlibSeconds == 0) state.SkipWithError("zlib could not write its file");
        zlib.push_back(zlibSeconds);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["file_mb"] = QFile(input.path).size() / 1e6;
    state.counters["zlib_level6_file_mb"] = QFile(zlibPath).size() / 1e6;
    if (!zlib.empty() && median(zlib) > 0) {
        state.counters["export_median_s"] = median(own);
        state.counters["zlib_level6_in_process_median_s"] = median(zlib);
        state.counters["export_vs_zlib_level6_in_process"] = median(own) / median(zlib);
    }
}
BENCHMARK(BM_NiftiGzExport512x512x300)
    ->Name("BM_NiftiGzExport512x512x300/vs_zlib_level6_in_process")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

} // namespace
