/*
 * Exposes the segmentation state manager singleton as free functions grouped by concern; most of
 * them pass their arguments, suppress included, through unchanged. The extra logic is small:
 * representation adds pick a colour table index first, and contour adds create the contour link
 * table before adding the representation. Viewport-level queries find the viewport's active
 * segmentation and then ask about it, and a helper builds a starter labelmap segmentation without
 * storing it. No state is kept here; every call reads or changes the manager.
 */
#include "render/tools/stateManagement/segmentation/SegmentationApi.h"

#include "render/tools/stateManagement/segmentation/SegmentationConfig.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"

namespace render::tools::stateManagement::segmentation {

namespace {

SegmentationStateManager& manager()
{
    return SegmentationStateManager::instance();
}

// A negative index asks for the default table: ensureDefaultColorLUT returns 0 when any table
// already exists, and otherwise adds the default table and returns its new index. For 0 a table is
// ensured but the returned index is ignored, so 0 is passed on once a table exists. Positive
// indices are passed on as given.
int chooseColorLUTIndex(int colorLUTIndex)
{
    if (colorLUTIndex < 0) return config::ensureDefaultColorLUT();
    if (colorLUTIndex == 0) config::ensureDefaultColorLUT();
    return colorLUTIndex;
}

} // namespace

void addSegmentationRepresentations(const QString& viewportId, const QList<SegmentationRepresentation>& representations,
                                    bool suppress)
{
    // The result of each add is discarded, so one failed record does not stop the rest.
    for (const SegmentationRepresentation& representation : representations) {
        manager().addSegmentationRepresentation(viewportId, representation.segmentationId, representation.type,
                                                representation.colorLUTIndex, suppress);
    }
}

bool addLabelmapRepresentationToViewport(const QString& viewportId, const QString& segmentationId, int colorLUTIndex,
                                         bool suppress)
{
    const int chosen = chooseColorLUTIndex(colorLUTIndex);
    return manager().addSegmentationRepresentation(viewportId, segmentationId, SegmentationRepresentationType::Labelmap,
                                                   chosen, suppress);
}

bool addContourRepresentationToViewport(const QString& viewportId, const QString& segmentationId, int colorLUTIndex,
                                        bool suppress)
{
    // The colour table is chosen first, so a default table may be added even when
    // ensureContourData then fails and no representation is added.
    const int chosen = chooseColorLUTIndex(colorLUTIndex);
    if (!manager().ensureContourData(segmentationId, true)) return false;
    return manager().addSegmentationRepresentation(viewportId, segmentationId, SegmentationRepresentationType::Contour,
                                                   chosen, suppress);
}

void addSegmentations(const QList<Segmentation>& segmentations, bool suppress)
{
    for (const Segmentation& segmentation : segmentations) manager().addSegmentation(segmentation, suppress);
}

namespace activeSegmentation {

bool setActiveSegmentation(const QString& viewportId, const QString& segmentationId, bool suppress)
{
    return manager().setActiveSegmentation(viewportId, segmentationId, suppress);
}

std::optional<SegmentationRepresentation> getActiveSegmentation(const QString& viewportId)
{
    return manager().getActiveSegmentation(viewportId);
}

QString getActiveSegmentationId(const QString& viewportId)
{
    const std::optional<SegmentationRepresentation> active = getActiveSegmentation(viewportId);
    return active ? active->segmentationId : QString();
}

} // namespace activeSegmentation

namespace helpers {

// To keep the result, pass it to state::addSegmentation. The emplaced labelmap has neither a stack
// nor a volume part, and fallbackLabel copies label.
Segmentation createLabelmapSegmentation(const QString& segmentationId, const QString& label)
{
    Segmentation segmentation;
    segmentation.segmentationId = segmentationId;
    segmentation.label = label;
    segmentation.fallbackLabel = label;
    segmentation.labelmap.emplace();
    segmentation.contour.emplace();
    Segment background;
    background.segmentIndex = 0;
    background.label = QStringLiteral("Background");
    background.locked = true;
    background.active = false;
    Segment first;
    first.segmentIndex = 1;
    first.label = QStringLiteral("Segment 1");
    first.locked = false;
    first.active = true;
    // Each segment is keyed by its own segmentIndex, which keeps the map key equal to the field.
    segmentation.segments.insert(0, background);
    segmentation.segments.insert(1, first);
    return segmentation;
}

} // namespace helpers

namespace segmentIndex {

bool setActiveSegmentIndex(const QString& segmentationId, int segmentIndex, bool suppress)
{
    return manager().setActiveSegmentIndex(segmentationId, segmentIndex, suppress);
}

std::optional<int> getActiveSegmentIndex(const QString& segmentationId)
{
    return manager().getActiveSegmentIndex(segmentationId);
}

std::optional<int> getActiveSegmentIndexForViewport(const QString& viewportId)
{
    // Empty when the viewport has no active segmentation, or when the manager has no active index
    // for that segmentation.
    const QString segmentationId = activeSegmentation::getActiveSegmentationId(viewportId);
    if (segmentationId.isEmpty()) return std::nullopt;
    return getActiveSegmentIndex(segmentationId);
}

} // namespace segmentIndex

namespace segmentLocking {

bool setSegmentIndexLocked(const QString& segmentationId, int segmentIndex, bool locked, bool suppress)
{
    return manager().setSegmentLocked(segmentationId, segmentIndex, locked, suppress);
}

QList<int> getLockedSegmentIndices(const QString& segmentationId)
{
    return manager().getLockedSegmentIndices(segmentationId);
}

bool isSegmentIndexLocked(const QString& segmentationId, int segmentIndex)
{
    // Fetches the whole locked list on each call and searches it linearly; returns false whenever
    // the index is not in that list.
    return getLockedSegmentIndices(segmentationId).contains(segmentIndex);
}

} // namespace segmentLocking

namespace state {

void destroy()
{
    // Resets the manager's whole state through resetState.
    manager().resetState();
}

std::optional<Segmentation> getSegmentation(const QString& segmentationId)
{
    return manager().getSegmentation(segmentationId);
}

QList<Segmentation> getSegmentations()
{
    return manager().getSegmentations();
}

bool addSegmentation(const Segmentation& segmentation, bool suppress)
{
    return manager().addSegmentation(segmentation, suppress);
}

bool removeSegmentation(const QString& segmentationId, bool suppress)
{
    return manager().removeSegmentation(segmentationId, suppress);
}

int addColorLUT(const ColorLUT& colorLUT)
{
    return manager().addColorLUT(colorLUT);
}

std::optional<ColorLUT> getColorLUT(int index)
{
    return manager().getColorLUT(index);
}

QList<SegmentationRepresentation> getViewportSegmentationRepresentations(const QString& viewportId)
{
    return manager().getSegmentationRepresentations(viewportId);
}

QList<QString> getViewportIdsWithSegmentation(const QString& segmentationId)
{
    return manager().getViewportIdsWithSegmentation(segmentationId);
}

} // namespace state

} // namespace render::tools::stateManagement::segmentation
