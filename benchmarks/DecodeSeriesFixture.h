#pragma once

// A generated 300-slice 512 x 512 CT series (16-bit signed, rescale intercept -1024) in
// explicit little endian and in JPEG-LS, written once per process, and what the loading
// benchmarks measure with: process CPU time, peak and current resident memory, cold caches.

#include "render/cache/ImageRecords.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

namespace decodebench {

constexpr int kFrames = 300;
constexpr int kSize = 512;
// The series as float voxels, the unit of the memory goal.
constexpr double kFloatVoxelMiB = double(kFrames) * kSize * kSize * 4 / (1024.0 * 1024.0);

enum class Syntax { ExplicitLittleEndian, JpegLs };

// The files of the series in slice order; written on first use.
const QStringList& seriesFiles(Syntax syntax);
// One "wadouri:" image id per file, in slice order.
QList<QString> seriesImageIds(Syntax syntax);
qint64 seriesBytesOnDisk(Syntax syntax);

// Empties the image, volume, frame and decoded-file caches and the metadata store: the next
// load decodes every frame again, as after the viewer's own purge.
void purgeAppCaches();
// purgeAppCaches(), and gives freed heap pages back to the system (the viewer never does), so
// that the next load also finds a cold heap.
void purgeCaches();

// CPU time of the whole process (all threads) and wall time, in seconds.
double processCpuSeconds();
double wallSeconds();

// Resident memory in MiB: the peak since the last reset, and the current value once freed
// heap pages went back to the system (Linux).
void resetPeakMemory();
double peakMemoryMiB();
double residentMemoryMiB();

// Runs the event loop until every future has finished; counts the ones without a result.
int waitForAll(const QList<QFuture<render::cache::IImage>>& futures);

// Wall and CPU seconds of one measured stretch.
struct Cost {
    double wall = 0.0;
    double cpu = 0.0;
};

class CostClock {
public:
    CostClock() : wall_(wallSeconds()), cpu_(processCpuSeconds()) {}
    Cost elapsed() const { return Cost{wallSeconds() - wall_, processCpuSeconds() - cpu_}; }

private:
    double wall_;
    double cpu_;
};

// The GDCM peer: one file after the other, read by gdcm::ImageReader and its frame decoded into
// a buffer of its own that is kept until the pass ends, as a viewer keeps the frames it
// decoded ("fresh buffers"); with reuse, every frame goes into the same buffer and nothing is
// kept ("reused buffer"). Counts failed files; firstFrameDone, when given, gets the wall clock
// (wallSeconds) when the first frame was decoded.
Cost gdcmLoop(const QStringList& files, bool reuse, int& failures, double* firstFrameDone = nullptr);

} // namespace decodebench
