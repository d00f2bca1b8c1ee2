// Listing, queries and the editing operations of the segmentation tab; each edit that took
// effect stores the segmentation's metadata row.
#include "services/segmentation/SegmentationService.h"

#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/language/LanguageService.h"
#include "services/segmentation/LabelmapAutosave.h"
#include "services/segmentation/LabelmapSaveTask.h"
#include "services/segmentation/SegmentationLabelmapGrid.h"
#include "services/segmentation/SegmentationOwnerSeries.h"
#include "services/standalone/StandaloneDicomDatabase.h"


#include <algorithm>

namespace services {
namespace {

namespace seg = render::tools::stateManagement::segmentation;

// Each helper below reaches the process-wide state manager through this function.
seg::SegmentationStateManager& manager()
{
    return seg::SegmentationStateManager::instance();
}

// The indices are returned in ascending order with background 0 excluded, so first and last are
// the lowest and highest segments.
QList<int> positiveSegmentIndices(const seg::Segmentation& segmentation)
{
    QList<int> indices;
    for (auto it = segmentation.segments.cbegin(); it != segmentation.segments.cend(); ++it) {
        if (it.key() > 0) indices.append(it.key());
    }
    std::sort(indices.begin(), indices.end());
    return indices;
}

// A volume is reported only when volumeValue converts to a number and volumeUnit is non-empty;
// anything else gives no volume.
std::optional<models::SegmentVolume> cachedVolume(const seg::Segment& segment)
{
    const QVariant value = segment.cachedStats.value(QStringLiteral("volumeValue"));
    const QVariant unit = segment.cachedStats.value(QStringLiteral("volumeUnit"));
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!value.isValid() || !ok || unit.toString().isEmpty()) return std::nullopt;
    return models::SegmentVolume{number, unit.toString()};
}

// Sets voxels equal to index to 0; true when any changed.
bool clearLabel(QList<int>& voxels, int index)
{
    // The search goes through const pointers so that a list with no match is never detached. The
    // replace then starts at the first match.
    const int* begin = voxels.constData();
    const int* end = begin + voxels.size();
    const int* first = std::find(begin, end, index);
    if (first == end) return false;
    int* data = voxels.data(); // detaches only once something is to change
    std::replace(data + (first - begin), data + voxels.size(), index, 0);
    return true;
}

} // namespace

// Each segmentation becomes one list item, with segments in ascending index order. Visibility
// comes from the first labelmap representation found in any viewport.
QList<models::SegmentationListItem> SegmentationService::segmentations() const
{
    QList<models::SegmentationListItem> list;
    const QHash<QString, QString>& owners = segmentationOwnerSeries();
    for (const seg::Segmentation& segmentation : manager().getSegmentations()) {
        const std::optional<seg::SegmentationRepresentation> representation =
            firstLabelmapRepresentation(segmentation.segmentationId);
        models::SegmentationListItem item;
        item.segmentationId = segmentation.segmentationId;
        item.seriesId = owners.value(segmentation.segmentationId);
        item.label = segmentation.label.isEmpty() ? segmentation.fallbackLabel : segmentation.label;
        item.visible = representation ? representation->visible : true;
        // isNotStored also drops the flag of any segmentation that no longer exists.
        item.notStored = isNotStored(segmentation.segmentationId);
        for (const int index : positiveSegmentIndices(segmentation)) {
            const seg::Segment& segment = segmentation.segments[index];
            models::SegmentListItem entry;
            entry.segmentationId = segmentation.segmentationId;
            entry.label = segment.label;
            entry.segmentIndex = index;
            // A segment counts as visible when there is no representation. It is hidden when the
            // whole representation is hidden, and otherwise follows its own state, which defaults
            // to visible.
            if (!representation) {
                entry.visible = true;
            } else if (!representation->visible) {
                entry.visible = false;
            } else {
                entry.visible = representation->segmentStates.value(index, true);
            }
            entry.volume = cachedVolume(segment);
            item.segments.append(entry);
        }
        list.append(item);
    }
    return list;
}

bool SegmentationService::hasSegmentation(const QString& segmentationId) const
{
    return manager().hasSegmentation(segmentationId);
}

bool SegmentationService::hasVolumeLabelmapData(const QString& segmentationId) const
{
    const seg::VolumeLabelmapData* volume = manager().volumeLabelmapData(segmentationId);
    return volume != nullptr && !volume->scalarData.isEmpty();
}

// Only values above 0 count as painted, so a labelmap that exists but is all background gives
// false, as does a missing one.
bool SegmentationService::hasNonZeroVolumeLabelmapData(const QString& segmentationId) const
{
    const QList<int>* voxels = manager().volumeLabelmapScalarData(segmentationId);
    if (voxels == nullptr) return false;
    return std::any_of(voxels->cbegin(), voxels->cend(), [](int value) { return value > 0; });
}

bool SegmentationService::setSegmentationVisibility(const QString& segmentationId, bool visible) const
{
    if (!manager().hasSegmentation(segmentationId)) return false;
    bool changed = false;
    for (const QString& viewportId : manager().getViewportIdsWithSegmentation(segmentationId)) {
        // The |= operator does not short-circuit, so every viewport is updated even after one
        // reports a change.
        changed |= manager().setSegmentationRepresentationVisibility(viewportId, segmentationId, visible,
                                                                     std::nullopt, false);
    }
    // The metadata row is rewritten only when some viewport actually changed.
    if (changed) saveSegmentationMetadata(segmentationId, QString());
    return changed;
}

bool SegmentationService::setSegmentVisibility(const QString& segmentationId, int segmentIndex, bool visible) const
{
    // Background index 0 and negative indices are refused.
    if (segmentIndex <= 0 || !manager().hasSegmentation(segmentationId)) return false;
    bool changed = false;
    for (const QString& viewportId : manager().getViewportIdsWithSegmentation(segmentationId)) {
        changed |= manager().setSegmentIndexVisibility(viewportId, segmentationId, segmentIndex, visible,
                                                       std::nullopt, false);
    }
    if (changed) saveSegmentationMetadata(segmentationId, QString());
    return changed;
}

bool SegmentationService::renameSegmentation(const QString& segmentationId, const QString& label) const
{
    const QString trimmed = label.trimmed();
    // Labels are trimmed, so an empty or whitespace-only label is rejected and nothing is saved.
    if (trimmed.isEmpty() || !manager().updateSegmentationLabel(segmentationId, trimmed, false)) return false;
    saveSegmentationMetadata(segmentationId, QString());
    return true;
}

bool SegmentationService::renameSegment(const QString& segmentationId, int segmentIndex, const QString& label) const
{
    const QString trimmed = label.trimmed();
    if (trimmed.isEmpty() || !manager().updateSegmentLabel(segmentationId, segmentIndex, trimmed, false)) {
        return false;
    }
    saveSegmentationMetadata(segmentationId, QString());
    return true;
}

bool SegmentationService::addSegment(const QString& segmentationId) const
{
    const std::optional<seg::Segmentation> segmentation = manager().getSegmentation(segmentationId);
    if (!segmentation) return false;
    const QList<int> indices = positiveSegmentIndices(*segmentation);
    // The new index is one past the highest, so gaps are not reused. For example, indices 1, 2 and
    // 5 give 6; no segments gives 1.
    const int index = indices.isEmpty() ? 1 : indices.last() + 1;
    seg::Segment segment;
    segment.segmentIndex = index;
    segment.label = LanguageService::instance().formatText(QStringLiteral("segmentation.naming.segment"), {index});
    segment.active = true;
    if (!manager().upsertSegment(segmentationId, segment, true, false)) return false;
    saveSegmentationMetadata(segmentationId, QString());
    return true;
}

bool SegmentationService::setActiveSegment(const QString& segmentationId, int segmentIndex) const
{
    if (!manager().setActiveSegmentIndex(segmentationId, segmentIndex, false)) return false;
    saveSegmentationMetadata(segmentationId, QString());
    return true;
}

SegmentationService::DeleteSegmentResult SegmentationService::deleteSegment(const QString& segmentationId,
                                                                            int segmentIndex) const
{
    // An invalid index or a missing segment returns a default-constructed result.
    if (segmentIndex <= 0) return {};
    const std::optional<seg::Segmentation> segmentation = manager().getSegmentation(segmentationId);
    if (!segmentation || !segmentation->segments.contains(segmentIndex)) return {};

    const QList<int> indices = positiveSegmentIndices(*segmentation);
    const qsizetype position = indices.indexOf(segmentIndex);
    // The neighbour is the next lower index, or the next higher one when the first segment is
    // deleted. For example, with 1, 3 and 4, deleting 3 gives 1 and deleting 1 gives 3. A sole
    // segment gives 0.
    int neighbour = 0;
    if (position > 0) {
        neighbour = indices[position - 1];
    } else if (indices.size() > 1) {
        neighbour = indices[1];
    }
    if (neighbour == 0) {
        // Deleting the last segment removes the whole segmentation; the result then carries that
        // outcome twice, with neighbour 0.
        const bool removed = deleteSegmentation(segmentationId);
        return {removed, removed, 0};
    }

    // Voxels carrying the index are zeroed, both in the volume labelmap and in every stack
    // labelmap image, before the segment entry is removed.
    bool voxelsChanged = false;
    if (QList<int>* volume = manager().mutableVolumeLabelmapScalarData(segmentationId)) {
        voxelsChanged |= clearLabel(*volume, segmentIndex);
    }
    for (const QString& imageId : manager().getLabelmapImageIds(segmentationId)) {
        if (QList<int>* pixels = manager().mutableStackLabelmapScalarData(segmentationId, imageId)) {
            voxelsChanged |= clearLabel(*pixels, segmentIndex);
        }
    }
    if (!manager().removeSegment(segmentationId, segmentIndex, neighbour, false)) return {};
    saveSegmentationMetadata(segmentationId, QString());
    // Change notification and the asynchronous labelmap save happen only when some voxel was
    // actually cleared.
    if (voxelsChanged) {
        manager().triggerSegmentationDataModified(segmentationId, {}, segmentIndex);
        persistCurrentLabelmapAsync(segmentationId, QStringLiteral("分割标签删除自动保存"));
    }
    return {true, false, neighbour};
}

bool SegmentationService::deleteSegmentation(const QString& segmentationId) const
{
    if (segmentationId.isEmpty()) return false;
    // A read-only library keeps the segmentation's row and file: it goes from memory only.
    const bool readOnly = libraryIsReadOnly();
    // Under a read-only library the path stays empty, so neither the discard nor any file removal
    // touches a file.
    const QString path = readOnly ? QString() : segmentationLabelmapFilePath(segmentationId);
    if (!manager().removeSegmentation(segmentationId, false)) return false;
    // The owner series, grid and not-stored flag are dropped only after the state manager has
    // accepted the removal.
    segmentationOwnerSeries().remove(segmentationId);
    forgetLabelmapGrid(segmentationId);
    isNotStored(segmentationId); // forgets it
    // Pending autosave work for this id is discarded before the row and file go, so no later write
    // refers to them.
    LabelmapAutosave::instance().discard(segmentationId, path);
    if (readOnly) return true;
    standalone::StandaloneDicomDatabase::instance().deleteSegmentation(segmentationId);
    removeLabelmapFileAfterWrites(path);
    return true;
}

} // namespace services
