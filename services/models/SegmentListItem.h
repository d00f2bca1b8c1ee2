#pragma once

#include <QString>

#include <optional>

namespace services::models {

// The computed volume of one segment.
struct SegmentVolume {
    double value = 0.0;
    QString unit;
};

// One segment of a labelmap segmentation as listed, created, stored and written to a
// NIfTI label table.
struct SegmentListItem {
    QString segmentationId; // may be empty where the context names the segmentation
    QString label;
    int segmentIndex = 0; // labelmap value; 0 is the background and never listed
    bool visible = true;
    std::optional<SegmentVolume> volume; // present once computed
};

} // namespace services::models
