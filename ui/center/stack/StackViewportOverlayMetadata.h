#pragma once

#include "ui/center/overlay/StackViewportOverlayData.h"

#include <QHash>
#include <QString>

#include <array>
#include <optional>

// The parts of a stack cell's overlay records that depend only on the image's metadata.
// The window and zoom of the view, the image position in the stack and the letters of
// the current camera are added by the cell.
struct StackViewportImageOverlayMetadata {
    StackViewportLeftTopOverlayData leftTop;       // complete
    StackViewportLeftBottomOverlayData leftBottom; // the file's first window, size, spacing
    StackViewportRightTopOverlayData rightTop;     // series fields, thickness, location
    std::optional<std::array<double, 3>> rowCosines;
    std::optional<std::array<double, 3>> columnCosines;
};

// Reads the record through the metadata service's registry; every field is absent for an
// empty id or where the module or the value is missing.
StackViewportImageOverlayMetadata readStackViewportImageOverlayMetadata(const QString& imageId);

// "2024-03-01 10:15:30" from a series date "20240301" and time "101530.123": an 8-digit date
// gets hyphens, a 6-digit time (fraction cut) gets colons, anything else is shown trimmed as
// it is; one part alone when the other is missing or blank; absent when both are.
std::optional<QString> formatSeriesDateTime(const std::optional<QString>& date, const std::optional<QString>& time);

// One metadata read per image id: the cell refreshes its overlays on every frame of a cine
// loop, and the registry may parse the file's data set for each query.
class StackViewportOverlayMetadataCache {
public:
    // The reference holds until the next get() or clear().
    const StackViewportImageOverlayMetadata& get(const QString& imageId);
    void clear();
    int size() const { return int(records.size()); }

private:
    QHash<QString, StackViewportImageOverlayMetadata> records;
};
