#pragma once

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <optional>

// Volume of the segments of a volume labelmap: a snapshot taken on the GUI thread, a pure
// count, and the count run as a task on the global thread pool.
namespace render::tools::utilities::segmentation {

// Carried through the input unchanged; the count does not read it.
enum class StatisticsMode : qint32 {
    Volume = 1,
};

struct GetStatisticsInput {
    QString segmentationId;
    QList<int> segmentIndices;
    std::array<int, 3> dimensions{0, 0, 0};
    // One label per voxel, x fastest; shares storage with the labelmap until either is written.
    QList<int> scalarData;
    std::array<double, 3> spacing{1.0, 1.0, 1.0}; // millimetres per voxel
    StatisticsMode mode = StatisticsMode::Volume;
};

struct NamedStatistic {
    QString name = QStringLiteral("volume");
    QString label = QStringLiteral("Volume");
    double value = 0.0;
    QString unit = QStringLiteral("mm³");
};

struct SegmentStatistics {
    int segmentIndex = 0;
    int voxelCount = 0;
    NamedStatistic volume;
};

struct GetStatisticsResult {
    bool computed = false; // false when the input was refused
    QHash<int, SegmentStatistics> segments;
};

// Indices above 0, first occurrences only, ascending.
QList<int> cleanSegmentIndices(const QList<int>& segmentIndices);

// Snapshot of the segmentation's volume labelmap with the spacing of its reference volume.
// Empty when there is nothing to measure or the labelmap and its reference volume disagree.
// GUI thread.
std::optional<GetStatisticsInput> createGetStatisticsInput(const QString& segmentationId,
                                                           const QList<int>& segmentIndices,
                                                           StatisticsMode mode = StatisticsMode::Volume);

// Voxel count and volume of each requested segment, in one pass. Any thread.
GetStatisticsResult getStatistics(const GetStatisticsInput& input);

// getStatistics as a task on the global thread pool; an exception inside completes the
// future with it.
QFuture<GetStatisticsResult> getStatisticsAsync(const GetStatisticsInput& input);

} // namespace render::tools::utilities::segmentation
