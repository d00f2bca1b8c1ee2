#pragma once

#include "render/tools/stateManagement/segmentation/SegmentationRecords.h"

#include <QList>
#include <QString>

#include <optional>

// Free functions over the segmentation state manager, grouped by concern. Colour tables are
// in SegmentationConfig.h.
namespace render::tools::stateManagement::segmentation {

// --- representations and segmentations ---

// For each record in order: addSegmentationRepresentation with its segmentation id, type
// and colour table index (its other fields are not used).
void addSegmentationRepresentations(const QString& viewportId, const QList<SegmentationRepresentation>& representations,
                                    bool suppress = false);
// The colour table index: negative -> ensureDefaultColorLUT(); 0 -> ensures table 0 exists;
// positive -> used as given.
bool addLabelmapRepresentationToViewport(const QString& viewportId, const QString& segmentationId,
                                         int colorLUTIndex = -1, bool suppress = false);
// Chooses the table the same way and creates the contour link table silently first.
bool addContourRepresentationToViewport(const QString& viewportId, const QString& segmentationId,
                                        int colorLUTIndex = -1, bool suppress = false);
void addSegmentations(const QList<Segmentation>& segmentations, bool suppress = false);

namespace activeSegmentation {
bool setActiveSegmentation(const QString& viewportId, const QString& segmentationId, bool suppress = false);
std::optional<SegmentationRepresentation> getActiveSegmentation(const QString& viewportId);
// Empty when the viewport has no active representation.
QString getActiveSegmentationId(const QString& viewportId);
} // namespace activeSegmentation

namespace helpers {
// A labelmap segmentation, not stored: segment 0 "Background" (locked) and segment 1
// "Segment 1" (active), an empty labelmap and an empty contour link table.
Segmentation createLabelmapSegmentation(const QString& segmentationId, const QString& label);
} // namespace helpers

namespace segmentIndex {
bool setActiveSegmentIndex(const QString& segmentationId, int segmentIndex, bool suppress = false);
std::optional<int> getActiveSegmentIndex(const QString& segmentationId);
// Active segment index of the viewport's active segmentation.
std::optional<int> getActiveSegmentIndexForViewport(const QString& viewportId);
} // namespace segmentIndex

namespace segmentLocking {
bool setSegmentIndexLocked(const QString& segmentationId, int segmentIndex, bool locked, bool suppress = false);
QList<int> getLockedSegmentIndices(const QString& segmentationId);
bool isSegmentIndexLocked(const QString& segmentationId, int segmentIndex);
} // namespace segmentLocking

namespace state {
void destroy();
std::optional<Segmentation> getSegmentation(const QString& segmentationId);
QList<Segmentation> getSegmentations();
bool addSegmentation(const Segmentation& segmentation, bool suppress = false);
bool removeSegmentation(const QString& segmentationId, bool suppress = false);
int addColorLUT(const ColorLUT& colorLUT);
std::optional<ColorLUT> getColorLUT(int index);
QList<SegmentationRepresentation> getViewportSegmentationRepresentations(const QString& viewportId);
QList<QString> getViewportIdsWithSegmentation(const QString& segmentationId);
} // namespace state

} // namespace render::tools::stateManagement::segmentation
