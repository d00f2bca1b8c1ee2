#pragma once

#include <QColor>
#include <QList>
#include <QString>

// What one segment row of the segmentation tab shows.
struct SegmentLabelPreview {
    QString segmentationId;
    int segmentIndex = 0;
    QString name;
    QColor color;
    bool active = false;
    bool visible = true;
};

// What one segmentation card shows.
struct SegmentationPreview {
    QString segmentationId;
    QString label;
    QList<SegmentLabelPreview> labels;
    bool active = false;
    bool notStored = false; // its changes are not stored in the library
};
