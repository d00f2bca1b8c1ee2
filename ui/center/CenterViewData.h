#pragma once

#include <QList>
#include <QString>

// One stack for a grid cell, as the controller hands it to the viewing area.
struct CenterStackData {
    QString seriesId;          // series instance UID
    QList<QString> imageIds;   // frame image ids in display order
    int initialImageIndex = 0; // 0-based index of the image to show first
};

// The user's overlay switches for the viewport cells. The master switch hides every
// overlay; the others hide one overlay or readout each.
struct StackViewportOverlayVisibilityConfig {
    bool overlayVisible = true;
    bool patientInfoVisible = true;
    bool studyInfoVisible = true;
    bool viewportStatusVisible = true;
    bool orientationMarkerVisible = true;
    bool mousePositionVisible = true;
    bool mouseValueVisible = true;

    bool operator==(const StackViewportOverlayVisibilityConfig&) const = default;
};
