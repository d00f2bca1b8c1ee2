#pragma once

#include "render/tools/stateManagement/segmentation/SegmentationRecords.h"

#include <QList>
#include <QString>

#include <optional>

// The segmentation events, raised on the rendering engine's global event target.
namespace render::tools::stateManagement::segmentation {

struct SegmentationAddedEvent {
    QString segmentationId;
};

struct SegmentationModifiedEvent {
    QString segmentationId;
};

struct SegmentationRemovedEvent {
    QString segmentationId;
};

struct SegmentationRepresentationModifiedEvent {
    QString viewportId;
    QString segmentationId;
    SegmentationRepresentationType type = SegmentationRepresentationType::Labelmap;
};

struct SegmentationDataModifiedEvent {
    QString segmentationId;
    QList<int> modifiedSlices; // slice indices k that changed (0 for a stack image); may be empty
    std::optional<int> segmentIndex;
};

struct SegmentationRenderedEvent {
    QString viewportId;
    QString segmentationId;
    SegmentationRepresentationType type = SegmentationRepresentationType::Labelmap;
};

// Why a labelmap tool refused a press.
enum SegmentationToolRejection : qint32 {
    // No edit context: the viewport has no active segmentation, or it cannot be edited there.
    NoActiveSegmentation = 0,
    // The volume the segmentation's labels are laid on has left the volume cache, so a stack
    // image's pointer position cannot be placed in the labels.
    ReferenceVolumeNotLoaded = 1,
};

struct SegmentationToolActionRejectedEvent {
    QString viewportId;
    QString toolName;
    qint32 reason = NoActiveSegmentation; // a SegmentationToolRejection
};

struct SegmentationEditCompletedEvent {
    QString segmentationId;
    QString viewportId;
    QString toolName;
    std::optional<int> segmentIndex;
};

} // namespace render::tools::stateManagement::segmentation
