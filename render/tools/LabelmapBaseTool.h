#pragma once

#include "render/tools/BaseTool.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace render::tools {

// Base of the labelmap editing tools: turns the active segment of a viewport's active
// segmentation into an edit context naming the voxel list to write, and maps the pointer to
// voxel indices. The voxels belong to the segmentation state manager; a context only points
// at them and must be refreshed (refreshedEditData) before each write. GUI thread only.
class LabelmapBaseTool : public BaseTool {
public:
    // Position, spacing and axes of the volume a volume labelmap was made for.
    struct VolumeGeometry {
        std::array<int, 3> dimensions{0, 0, 0};
        std::array<double, 3> spacing{1.0, 1.0, 1.0};
        std::array<double, 3> origin{0.0, 0.0, 0.0};
        std::array<double, 9> direction{1, 0, 0, 0, 1, 0, 0, 0, 1};
    };

    struct LabelmapEditData {
        int viewportType = 0; // 0 stack viewport, 1 volume viewport
        QString viewportId;
        QString segmentationId;
        int segmentIndex = 0;
        QString referencedId; // stack: the current image id; volume: the referenced volume id
        QString labelmapId;   // the label image id, or the labelmap volume id
        int rows = 0;
        int columns = 0;
        QList<int>* scalarData = nullptr; // not owned
        // A stack viewport over a volume labelmap: the referenced volume's geometry, taken from
        // the volume cache when the context was built.
        std::optional<VolumeGeometry> referencedVolume;
    };

    explicit LabelmapBaseTool(ToolProps props);
    ~LabelmapBaseTool() override;

    // Stack or volume viewport; none for a 3D viewport or an unknown id. Without a context,
    // `refusal` (when given) says why, as a SegmentationToolRejection.
    std::optional<LabelmapEditData> createEditData(const QString& viewportId, qint32* refusal = nullptr) const;
    std::optional<LabelmapEditData> createStackEditData(const QString& viewportId, qint32* refusal = nullptr) const;
    std::optional<LabelmapEditData> createVolumeEditData(const QString& viewportId) const;
    // The context with the voxel list the state manager holds now, or with a null list when
    // the labelmap it named is gone or no longer fits it.
    LabelmapEditData refreshedEditData(const LabelmapEditData& context) const;
    bool hasVolumeLabelmapData(const QString& segmentationId) const;
    // The fractional volume index of the pointer in a volume viewport.
    std::optional<std::array<double, 3>> currentPointToVolumeIndex(const ToolEvent& event) const;
    // The (column, row) of the pointer in a stack viewport, rounded.
    std::optional<std::pair<int, int>> currentPointToImageIndex(const ToolEvent& event) const;
    void triggerLabelmapModified(const QString& segmentationId, const QList<int>& modifiedSlices,
                                 std::optional<int> segmentIndex) const;
};

} // namespace render::tools
