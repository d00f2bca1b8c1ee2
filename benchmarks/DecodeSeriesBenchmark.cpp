// Decoding a 300-frame 512 x 512 CT series through the image request queue, cold
// caches, in explicit little endian and in JPEG-LS; "gdcmconv --raw" over the same
// files one by one is the baseline. Reports frames per second and peak memory, and what
// stays resident once the series was loaded and the caches with budgets were purged.
#include "data/dicom/DataSetCacheManager.h"
#include "data/dicom/ImageId.h"
#include "data/dicom/MetaDataManager.h"
#include "data/dicom/cache/Cache.h"
#include "data/dicom/loaders/ImageRequestIntent.h"
#include "render/cache/IImageCache.h"
#include "render/cache/IImageRequestQueue.h"
#include "render/core/VtkRenderWidget.h"

#include <benchmark/benchmark.h>

#include <gdcmImage.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageWriter.h>
#include <gdcmUIDGenerator.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSurfaceFormat>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace {

constexpr int kFrames = 300;
constexpr int kSize = 512;

// UIDs are padded with a NUL byte, other texts with a space.
void setText(gdcm::DataSet& dataSet, uint16_t group, uint16_t element, const std::string& text, char pad = ' ')
{
    std::string value = text;
    if (value.size() % 2) value.push_back(pad);
    gdcm::DataElement de(gdcm::Tag(group, element));
    de.SetByteValue(value.data(), gdcm::VL(uint32_t(value.size())));
    dataSet.Replace(de);
}

// A CT-like slice: a body-shaped ellipse with soft tissue, bone and noise.
std::vector<int16_t> slicePixels(int z, std::mt19937& random)
{
    std::normal_distribution<double> noise(0.0, 12.0);
    std::vector<int16_t> pixels(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const double dx = (x - kSize / 2) / 220.0;
            const double dy = (y - kSize / 2) / (170.0 + 10.0 * std::sin(z / 40.0));
            const double r = dx * dx + dy * dy;
            double hu = -1000.0;
            if (r < 1.0) hu = 40.0 + 30.0 * std::sin(x / 23.0) * std::cos(y / 31.0);
            if (r < 1.0 && r > 0.85) hu = 700.0;
            pixels[size_t(y) * kSize + x] = int16_t(std::lround(hu + 1024.0 + noise(random)));
        }
    }
    return pixels;
}

// Writes the series once per process into a temporary folder.
class Series {
public:
    static Series& instance()
    {
        static Series series;
        return series;
    }

    const QStringList& files(bool jpegLs) const { return jpegLs ? jpegLsFiles_ : explicitFiles_; }

private:
    Series()
    {
        if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
        gdcm::UIDGenerator uids;
        const std::string study = uids.Generate();
        const std::string series = uids.Generate();
        const std::string frameOfReference = uids.Generate();
        std::mt19937 random(7);
        for (int z = 0; z < kFrames; ++z) {
            gdcm::SmartPointer<gdcm::Image> image = new gdcm::Image;
            image->SetNumberOfDimensions(2);
            image->SetDimension(0, kSize);
            image->SetDimension(1, kSize);
            image->SetPixelFormat(gdcm::PixelFormat(1, 16, 16, 15, 1));
            image->SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
            image->SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
            image->SetIntercept(-1024.0);
            image->SetSlope(1.0);
            const auto pixels = slicePixels(z, random);
            gdcm::DataElement pixelData(gdcm::Tag(0x7fe0, 0x0010));
            pixelData.SetByteValue(reinterpret_cast<const char*>(pixels.data()),
                                   gdcm::VL(uint32_t(pixels.size() * sizeof(int16_t))));
            image->SetDataElement(pixelData);

            gdcm::ImageWriter writer;
            writer.SetImage(*image);
            gdcm::DataSet& ds = writer.GetFile().GetDataSet();
            setText(ds, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.2", '\0');
            setText(ds, 0x0008, 0x0018, uids.Generate(), '\0');
            setText(ds, 0x0008, 0x0060, "CT");
            setText(ds, 0x0020, 0x000d, study, '\0');
            setText(ds, 0x0020, 0x000e, series, '\0');
            setText(ds, 0x0020, 0x0052, frameOfReference, '\0');
            setText(ds, 0x0020, 0x0013, std::to_string(z + 1));
            setText(ds, 0x0020, 0x0032, "-250\\-250\\" + std::to_string(z * 1.25));
            setText(ds, 0x0020, 0x0037, "1\\0\\0\\0\\1\\0");
            setText(ds, 0x0028, 0x0030, "0.9765625\\0.9765625");
            setText(ds, 0x0018, 0x0050, "1.25");
            setText(ds, 0x0028, 0x0004, "MONOCHROME2");
            const QString explicitPath = dir_.filePath(QString("ct-%1.dcm").arg(z, 3, 10, QChar('0')));
            writer.SetFileName(explicitPath.toUtf8().constData());
            if (!writer.Write()) throw std::runtime_error("writing the series failed");
            explicitFiles_.append(explicitPath);

            gdcm::ImageChangeTransferSyntax change;
            change.SetTransferSyntax(gdcm::TransferSyntax::JPEGLSLossless);
            change.SetInput(*image);
            if (!change.Change()) throw std::runtime_error("JPEG-LS encoding failed");
            gdcm::ImageWriter jlsWriter;
            jlsWriter.SetImage(change.GetOutput());
            jlsWriter.GetFile().SetDataSet(ds);
            const QString jlsPath = dir_.filePath(QString("ct-%1-jls.dcm").arg(z, 3, 10, QChar('0')));
            jlsWriter.SetFileName(jlsPath.toUtf8().constData());
            if (!jlsWriter.Write()) throw std::runtime_error("writing the JPEG-LS series failed");
            jpegLsFiles_.append(jlsPath);
        }
    }

    QTemporaryDir dir_;
    QStringList explicitFiles_;
    QStringList jpegLsFiles_;
};

void purgeCaches()
{
    render::cache::IImageCache::instance()->purgeCache();
    data::dicom::cache::Cache::instance()->purgeCache();
    data::dicom::wadouri::DataSetCacheManager::instance().purge();
    data::dicom::MetaDataManager::instance().purge();
}

// Peak resident memory since the last reset, in MiB (Linux).
void resetPeakMemory()
{
    if (FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", file);
        std::fclose(file);
    }
}

// A "VmHWM:" or "VmRSS:" line of /proc/self/status in MiB (Linux).
double statusMemoryMiB(const char* key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0.0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) return line.mid(int(std::strlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0.0;
}

double peakMemoryMiB()
{
    return statusMemoryMiB("VmHWM:");
}

// Resident memory once freed heap pages went back to the system.
double residentMemoryMiB()
{
    malloc_trim(0);
    return statusMemoryMiB("VmRSS:");
}

void waitForAll(const QList<QFuture<render::cache::IImage>>& futures)
{
    for (const auto& future : futures) {
        while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::processEvents();
}

void decodeSeries(benchmark::State& state, bool jpegLs)
{
    const QStringList& files = Series::instance().files(jpegLs);
    QList<QString> ids;
    for (const QString& file : files) ids.append(data::dicom::wadouri::buildFileImageId(file, 1));

    resetPeakMemory();
    int failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        purgeCaches();
        state.ResumeTiming();

        const auto futures = render::cache::loadAndCacheIImages(ids, data::dicom::loaders::intentFromInt(2));
        waitForAll(futures);
        for (const auto& future : futures) {
            QFuture<render::cache::IImage> copy = future;
            try {
                copy.waitForFinished();
                if (copy.resultCount() == 0) ++failures;
            } catch (...) {
                ++failures;
            }
        }
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MiB"] = peakMemoryMiB();
    state.counters["failed_frames"] = failures;
    purgeCaches();
}

void BM_LoadAndCacheIImages_ExplicitLittleEndian(benchmark::State& state)
{
    decodeSeries(state, false);
}

void BM_LoadAndCacheIImages_JpegLs(benchmark::State& state)
{
    decodeSeries(state, true);
}

// Loads every slice as the background prefetch does, then purges the decoded-file cache and
// the image and frame caches (which have budgets of their own). What stays is what the
// metadata store holds for the loaded images; it is set beside the series' size on disk.
void BM_ResidentAfterLoadAndPurge_ExplicitLittleEndian(benchmark::State& state)
{
    const QStringList& files = Series::instance().files(false);
    QList<QString> ids;
    qint64 diskBytes = 0;
    for (const QString& file : files) {
        ids.append(data::dicom::wadouri::buildFileImageId(file, 1));
        diskBytes += QFileInfo(file).size();
    }
    double retained = 0.0;
    double peak = 0.0;
    for (auto _ : state) {
        purgeCaches();
        const double before = residentMemoryMiB();
        resetPeakMemory();
        waitForAll(render::cache::loadAndCacheIImages(ids, data::dicom::loaders::intentFromInt(2)));
        peak = peakMemoryMiB() - before;
        render::cache::IImageCache::instance()->purgeCache();
        data::dicom::cache::Cache::instance()->purgeCache();
        data::dicom::wadouri::DataSetCacheManager::instance().purge();
        retained = residentMemoryMiB() - before;
    }
    state.counters["series_on_disk_MiB"] = double(diskBytes) / (1024.0 * 1024.0);
    state.counters["peak_over_start_MiB"] = peak;
    state.counters["resident_after_purge_MiB"] = retained;
    purgeCaches();
}

// What a one-file-at-a-time decoder costs: "gdcmconv --raw" over every file.
void BM_GdcmconvRawOneByOne_JpegLs(benchmark::State& state)
{
    const QStringList& files = Series::instance().files(true);
    const QString program = QStandardPaths::findExecutable("gdcmconv");
    if (program.isEmpty()) {
        state.SkipWithError("gdcmconv is not installed");
        return;
    }
    QTemporaryDir out;
    int failures = 0;
    for (auto _ : state) {
        for (int i = 0; i < files.size(); ++i) {
            QProcess process;
            process.start(program, {"--raw", files[i], out.filePath("raw.dcm")});
            if (!process.waitForFinished(-1) || process.exitCode() != 0) ++failures;
        }
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["failed_frames"] = failures;
}

BENCHMARK(BM_LoadAndCacheIImages_ExplicitLittleEndian)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadAndCacheIImages_JpegLs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ResidentAfterLoadAndPurge_ExplicitLittleEndian)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_GdcmconvRawOneByOne_JpegLs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

// Generates the series before any timing starts.
void prepareDecodeSeriesBenchmark()
{
    Series::instance();
}
