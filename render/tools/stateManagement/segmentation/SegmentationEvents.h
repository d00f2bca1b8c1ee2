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

// reason 0: no edit context could be built for the press.
struct SegmentationToolActionRejectedEvent {
    QString viewportId;
    QString toolName;
    qint32 reason = 0;
};

struct SegmentationEditCompletedEvent {
    QString segmentationId;
    QString viewportId;
    QString toolName;
    std::optional<int> segmentIndex;
};

} // namespace render::tools::stateManagement::segmentation
