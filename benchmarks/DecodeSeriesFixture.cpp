/*
 * Writes a synthetic CT series into a temporary folder once per process, in two transfer syntaxes,
 * and supplies the timing, memory, cache-purging and subprocess helpers that the loading
 * benchmarks measure with. Series is a lazily built singleton. The first call to seriesFiles
 * builds each slice with GDCM and writes it uncompressed. It then re-encodes the same in-memory
 * image to JPEG-LS lossless and writes that with the same data set, so both lists hold matching
 * slices in the same order. Times come from clock_gettime, and memory figures come from
 * /proc/self/status. purgeCaches adds malloc_trim to purgeAppCaches, so the next load also meets a
 * cold heap.
 */
#include "benchmarks/DecodeSeriesFixture.h"

#include "benchmarks/gdcmpeer/GdcmPeerLoop.h"

#include "data/dicom/DataSetCacheManager.h"
#include "data/dicom/ImageId.h"
#include "data/dicom/MetaDataManager.h"
#include "data/dicom/cache/Cache.h"
#include "render/cache/IImageCache.h"
#include "render/cache/IImageVolumeCache.h"

#include <gdcmImage.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageWriter.h>
#include <gdcmUIDGenerator.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace decodebench {
namespace {

// UIDs are padded with a NUL byte, other texts with a space.
void setText(gdcm::DataSet& dataSet, uint16_t group, uint16_t element, const std::string& text, char pad = ' ')
{
    std::string value = text;
    // DICOM values need an even length. For example, InstanceNumber "7" is stored as "7 ", and an
    // odd-length UID gains a trailing NUL.
    if (value.size() % 2) value.push_back(pad);
    gdcm::DataElement de(gdcm::Tag(group, element));
    de.SetByteValue(value.data(), gdcm::VL(uint32_t(value.size())));
    // Replace overwrites an element already present under the same tag instead of keeping the old
    // value.
    dataSet.Replace(de);
}

// A CT-like slice: a body-shaped ellipse with soft tissue, bone and noise.
std::vector<int16_t> slicePixels(int z, std::mt19937& random)
{
    std::normal_distribution<double> noise(0.0, 12.0);
    std::vector<int16_t> pixels(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // dx reaches 1 at 220 pixels from the centre column. dy's half-height swings between
            // 160 and 180 pixels with z, so the body outline changes along the series. r < 1 is
            // inside the ellipse.
            const double dx = (x - kSize / 2) / 220.0;
            const double dy = (y - kSize / 2) / (170.0 + 10.0 * std::sin(z / 40.0));
            const double r = dx * dx + dy * dy;
            double hu = -1000.0;
            if (r < 1.0) hu = 40.0 + 30.0 * std::sin(x / 23.0) * std::cos(y / 31.0);
            // This runs after the tissue assignment, so the outer band 0.85 < r < 1 ends up at 700
            // HU and overrides the tissue value there.
            if (r < 1.0 && r > 0.85) hu = 700.0;
            // Stored value = HU + 1024 + noise (sd 12), matching the intercept of -1024. Air
            // (-1000 HU) is stored near 24, and the rim (700 HU) near 1724.
            pixels[size_t(y) * kSize + x] = int16_t(std::lround(hu + 1024.0 + noise(random)));
        }
    }
    return pixels;
}

class Series {
public:
    static Series& instance()
    {
        // The function-local static is built on the first call. If the constructor throws, the
        // next call tries to build it again.
        static Series series;
        return series;
    }

    const QStringList& files(Syntax syntax) const
    {
        // Any syntax other than JpegLs yields the uncompressed list.
        return syntax == Syntax::JpegLs ? jpegLsFiles_ : explicitFiles_;
    }

private:
    Series()
    {
        // The temporary folder and every file in it go away when the singleton is destroyed at
        // process exit.
        if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
        // One study, series and frame-of-reference UID is shared by all slices. Only the SOP
        // instance UID is generated per slice.
        gdcm::UIDGenerator uids;
        const std::string study = uids.Generate();
        const std::string series = uids.Generate();
        const std::string frameOfReference = uids.Generate();
        // The fixed seed makes the noise, and so the pixel data, identical from run to run.
        std::mt19937 random(7);
        for (int z = 0; z < kFrames; ++z) {
            gdcm::SmartPointer<gdcm::Image> image = new gdcm::Image;
            image->SetNumberOfDimensions(2);
            image->SetDimension(0, kSize);
            image->SetDimension(1, kSize);
            // The arguments are 1 sample, 16 bits allocated, 16 stored, high bit 15, pixel
            // representation 1 (signed).
            image->SetPixelFormat(gdcm::PixelFormat(1, 16, 16, 15, 1));
            image->SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
            image->SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
            // With slope 1, stored 1064 maps back to 40 HU.
            image->SetIntercept(-1024.0);
            image->SetSlope(1.0);
            const auto pixels = slicePixels(z, random);
            gdcm::DataElement pixelData(gdcm::Tag(0x7fe0, 0x0010));
            // Each slice is 512 × 512 × 2 = 524,288 bytes of raw little-endian int16.
            pixelData.SetByteValue(reinterpret_cast<const char*>(pixels.data()),
                                   gdcm::VL(uint32_t(pixels.size() * sizeof(int16_t))));
            image->SetDataElement(pixelData);

            gdcm::ImageWriter writer;
            writer.SetImage(*image);
            // ds is later copied onto the JPEG-LS writer, so both files of a slice carry the same
            // attributes, including the same SOP instance UID.
            gdcm::DataSet& ds = writer.GetFile().GetDataSet();
            setText(ds, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.2", '\0');
            setText(ds, 0x0008, 0x0018, uids.Generate(), '\0');
            setText(ds, 0x0008, 0x0060, "CT");
            setText(ds, 0x0020, 0x000d, study, '\0');
            setText(ds, 0x0020, 0x000e, series, '\0');
            setText(ds, 0x0020, 0x0052, frameOfReference, '\0');
            setText(ds, 0x0020, 0x0013, std::to_string(z + 1));
            // z advances 1.25 mm per slice, matching the slice thickness. Slice z = 4 gets
            // "-250\-250\5.000000", because std::to_string prints six decimals.
            setText(ds, 0x0020, 0x0032, "-250\\-250\\" + std::to_string(z * 1.25));
            setText(ds, 0x0020, 0x0037, "1\\0\\0\\0\\1\\0");
            // 0.9765625 mm × 512 = 500 mm, so the field runs from the -250 origin to +250.
            setText(ds, 0x0028, 0x0030, "0.9765625\\0.9765625");
            setText(ds, 0x0018, 0x0050, "1.25");
            setText(ds, 0x0028, 0x0004, "MONOCHROME2");
            setText(ds, 0x0028, 0x1050, "40");
            setText(ds, 0x0028, 0x1051, "400");
            // Zero-padding to three digits (ct-000 … ct-299) keeps name order equal to slice
            // order.
            const QString explicitPath = dir_.filePath(QString("ct-%1.dcm").arg(z, 3, 10, QChar('0')));
            writer.SetFileName(explicitPath.toUtf8().constData());
            // Throwing here leaves the singleton unbuilt, so the next seriesFiles call rebuilds
            // from scratch.
            if (!writer.Write()) throw std::runtime_error("writing the series failed");
            explicitFiles_.append(explicitPath);

            gdcm::ImageChangeTransferSyntax change;
            change.SetTransferSyntax(gdcm::TransferSyntax::JPEGLSLossless);
            // The in-memory image is re-encoded, not the file just written.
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

double seconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    // Nanoseconds become the fraction: 12 s and 500,000,000 ns give 12.5.
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A "VmHWM:" or "VmRSS:" line of /proc/self/status in MiB.
double statusMemoryMiB(const char* key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0.0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmRSS:\t 123456 kB" is trimmed after the key, and its first word is
        // read: 123456 / 1024 = 120.5625 MiB. A missing key or an unreadable file gives 0.
        if (line.startsWith(key)) return line.mid(int(std::strlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0.0;
}

} // namespace

const QStringList& seriesFiles(Syntax syntax)
{
    return Series::instance().files(syntax);
}

QList<QString> seriesImageIds(Syntax syntax)
{
    QList<QString> ids;
    // Frame 1 is requested for each id, because each file holds one frame.
    for (const QString& file : seriesFiles(syntax)) ids.append(data::dicom::wadouri::buildFileImageId(file, 1));
    return ids;
}

qint64 seriesBytesOnDisk(Syntax syntax)
{
    qint64 bytes = 0;
    for (const QString& file : seriesFiles(syntax)) bytes += QFileInfo(file).size();
    return bytes;
}

void purgeAppCaches()
{
    QCoreApplication::processEvents(); // watchers that still hold finished results
    render::cache::IImageVolumeCache::instance()->purgeCache();
    render::cache::IImageCache::instance()->purgeCache();
    data::dicom::cache::Cache::instance()->purgeCache();
    data::dicom::wadouri::DataSetCacheManager::instance().purge();
    data::dicom::MetaDataManager::instance().purge();
}

void purgeCaches()
{
    purgeAppCaches();
    // glibc-specific: returns freed heap pages to the system.
    malloc_trim(0);
}

double processCpuSeconds()
{
    return seconds(CLOCK_PROCESS_CPUTIME_ID);
}

double wallSeconds()
{
    // A monotonic clock keeps wall times unaffected by changes to the system clock.
    return seconds(CLOCK_MONOTONIC);
}

void resetPeakMemory()
{
    if (FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
        // Writing "5" resets VmHWM to the current resident size (Linux). If the file cannot be
        // opened, the peak silently spans the whole process life.
        std::fputs("5", file);
        std::fclose(file);
    }
}

double peakMemoryMiB()
{
    return statusMemoryMiB("VmHWM:");
}

double residentMemoryMiB()
{
    // Trimming first lets the reading exclude heap pages that are already freed.
    malloc_trim(0);
    return statusMemoryMiB("VmRSS:");
}

Cost gdcmLoop(const QStringList& files, bool reuse, int& failures)
{
    std::vector<std::string> paths;
    // Paths are converted before the clock starts, so the conversion is not timed.
    for (const QString& file : files) paths.push_back(QFile::encodeName(file).toStdString());
    const CostClock clock;
    failures += gdcmpeer::decodeFiles(paths, reuse ? gdcmpeer::Buffers::Reused : gdcmpeer::Buffers::Fresh);
    return clock.elapsed();
}

QMap<QString, double> runReportingProgram(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    // The child's stderr goes straight to this process's stderr, and stdout is kept for the
    // report.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    // A timeout, a crash or a nonzero exit all yield an empty map. kill plus the second wait reap
    // the child.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    QMap<QString, double> report;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        bool number = false;
        // Only lines of exactly two space-separated words with a numeric second word count.
        // "peak_mib 812.5" gives report["peak_mib"] = 812.5. "a b c" and the trailing empty line
        // are skipped, and a repeated name keeps its last value.
        const double value = words.size() == 2 ? words[1].toDouble(&number) : 0.0;
        if (number) report.insert(QString::fromLatin1(words[0]), value);
    }
    return report;
}

int waitForAll(const QList<QFuture<render::cache::IImage>>& futures)
{
    int failures = 0;
    for (const auto& future : futures) {
        while (!future.isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QFuture<render::cache::IImage> copy = future;
        try {
            // A future that finished with an exception rethrows it here, and that counts as a
            // failure, just as finishing with no result does.
            copy.waitForFinished();
            if (copy.resultCount() == 0) ++failures;
        } catch (...) {
            ++failures;
        }
    }
    // Delivers whatever notifications the last futures queued before returning.
    QCoreApplication::processEvents();
    return failures;
}

} // namespace decodebench

// Generates the series before any timing starts.
void prepareDecodeSeriesBenchmark()
{
    // One call builds both lists, so generating and encoding all 600 files happens outside any
    // timed stretch.
    decodebench::seriesFiles(decodebench::Syntax::ExplicitLittleEndian);
}
