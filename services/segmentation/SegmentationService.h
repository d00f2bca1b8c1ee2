#pragma once

// The facade through which the application creates, lists, edits, saves and restores
// labelmap segmentations. It keeps no segmentation data of its own: segmentations and their
// voxels live in the segmentation state manager, their metadata rows in the library
// database and their voxels also in one labelmap file each. Every operation runs on the GUI
// thread unless it says otherwise. Its operations come in groups (creation and editing,
// autosave and restore, volume data, NIfTI import and export), each in its own source file
// named after the group; the metadata and labelmap file blocks below serve all of them.

#include "services/models/SegmentListItem.h"

#include <QList>
#include <QString>

#include <optional>

namespace render::tools::stateManagement::segmentation {
struct Segmentation;
struct SegmentationRepresentation;
} // namespace render::tools::stateManagement::segmentation

namespace services::standalone {
struct StandaloneSegmentationRecord;
} // namespace services::standalone

namespace services {

class SegmentationService {
public:
    static SegmentationService& instance();

    SegmentationService(const SegmentationService&) = delete;
    SegmentationService& operator=(const SegmentationService&) = delete;

    // --- Metadata rows and labelmap files, the blocks the other operations build on ---

    // Fills the segmentation's metadata row and stores it for its owner series; a
    // segmentation without owner series is skipped with an info line. An empty labelmap path
    // keeps the stored one.
    void saveSegmentationMetadata(const QString& segmentationId, const QString& labelmapPath) const;

    // One item per segment whose index is above 0, in ascending index order, visible.
    QList<models::SegmentListItem> segmentListItems(
        const render::tools::stateManagement::segmentation::Segmentation& segmentation) const;

    // The first Labelmap representation over the viewports that show the segmentation.
    std::optional<render::tools::stateManagement::segmentation::SegmentationRepresentation>
    firstLabelmapRepresentation(const QString& segmentationId) const;

    // "<data location>/segmentations/<id>.nii.gz" with the id made safe for a file name;
    // creates the folders on the way. Empty for an empty id.
    QString segmentationLabelmapFilePath(const QString& segmentationId) const;

    // Reads the row's stored labelmap file into an unbound volume labelmap of the
    // segmentation. A missing, unreadable or empty file loads nothing and is only logged.
    void loadPersistedLabelmapVoxels(const QString& segmentationId,
                                     const standalone::StandaloneSegmentationRecord& row) const;

private:
    SegmentationService() = default;
};

} // namespace services
