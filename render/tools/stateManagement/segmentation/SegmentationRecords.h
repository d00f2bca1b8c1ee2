#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <array>
#include <optional>

namespace render::tools::stateManagement::segmentation {

// Red, green, blue, alpha in 0..1, indexed by segment index.
using ColorLUT = QList<std::array<double, 4>>;

enum class SegmentationRepresentationType : qint32 {
    Labelmap = 0,
    Contour = 1,
};

struct Segment {
    int segmentIndex = 0; // the label value in the voxels; 0 is the background
    QString label;
    bool locked = false;
    bool active = false;
    QMap<QString, QVariant> cachedStats;
};

// Label images drawn on single images of a stack, all rows x columns, row by row.
struct StackLabelmapData {
    QList<QString> imageIds;
    int columns = 0;
    int rows = 0;
    QHash<QString, QList<int>> scalarDataByImageId;
};

// One label volume; voxel (i, j, k) is at i + x * (j + y * k).
struct VolumeLabelmapData {
    QString volumeId;
    QString referencedVolumeId;
    std::array<int, 3> dimensions{0, 0, 0};
    QList<int> scalarData;
};

struct LabelmapData {
    std::optional<StackLabelmapData> stack;
    std::optional<VolumeLabelmapData> volume;
};

struct Segmentation {
    QString segmentationId;
    QString label;
    QString fallbackLabel;
    QHash<int, Segment> segments; // keyed by segment index
    std::optional<LabelmapData> labelmap;
    // Per segment index, the UIDs of the contour annotations of that segment.
    std::optional<QHash<int, QList<QString>>> contour;
    QMap<QString, QVariant> cachedStats;
};

// How one viewport shows one segmentation.
struct SegmentationRepresentation {
    QString segmentationId;
    SegmentationRepresentationType type = SegmentationRepresentationType::Labelmap;
    bool visible = true;
    bool active = false;
    int colorLUTIndex = 0;
    QHash<int, bool> segmentStates; // a missing index counts as shown
};

// 64-bit voxel count x * y * z of a labelmap; 0 when a dimension is 0 or less.
qint64 labelmapVoxelCount(const std::array<int, 3>& dimensions);

} // namespace render::tools::stateManagement::segmentation
