#pragma once

// A generated 300-slice 512 x 512 CT series (16-bit signed, rescale intercept -1024) in
// explicit little endian and in JPEG-LS, written once per process, and what the loading
// benchmarks measure with: process CPU time, peak and current resident memory, cold caches.

#include "render/cache/ImageRecords.h"

#include <QFuture>
#include <QList>
#include <QMap>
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

// The GDCM peer in this process (gdcmpeer/GdcmPeerLoop.h): "fresh buffers" keeps every frame
// in memory of its own as the viewer does, "reused buffer" (reuse) decodes every frame into the
// same buffer. Counts failed files.
Cost gdcmLoop(const QStringList& files, bool reuse, int& failures);

// Runs a program to its end and reads its report: one "name value" pair a line. Empty when the
// program failed or did not end within the time.
QMap<QString, double> runReportingProgram(const QString& program, const QStringList& arguments,
                                          int timeoutMs = 120000);

// This program's helper mode, a process of its own for one job: the flag, then the job's name,
// then the series' files.
constexpr char kHelperFlag[] = "--bench-helper";
// The job "resident" (DecodeSeriesBenchmark.cpp): loads the files and purges, then reports the
// resident memory.
int residentAfterLoadAndPurgeHelper(const QStringList& files);
// The job "browse-mpr" (BrowseThenMprBenchmark.cpp): the program on this home's library shows
// its series in the grid, then in MPR, and reports its peak resident memory.
int browseThenMprHelper();

} // namespace decodebench
