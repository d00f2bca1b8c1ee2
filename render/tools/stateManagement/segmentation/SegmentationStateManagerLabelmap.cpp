// Labelmap storage of the segmentation state manager: stack label images, the label volume,
// the table from referenced images to label images, and the data-modified event.

#include "render/core/RenderingEngine.h"
#include "render/tools/stateManagement/segmentation/SegmentationEvents.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"

#include <QDebug>

#include <new>

namespace render::tools::stateManagement::segmentation {

namespace {

// count zero labels, or nothing when the memory cannot be had.
std::optional<QList<int>> zeroLabels(qint64 count)
{
    // Turns an allocation failure into an empty result, so callers can log and return false
    // instead of unwinding. The count is narrowed to qsizetype; both callers check it against
    // maxLabelmapVoxelCount first.
    try {
        return QList<int>(static_cast<qsizetype>(count), 0);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace

// Builds the key of labelmapImageIdReferences by joining the two ids with '|', so segmentation
// "seg1" and image "img7" give "seg1|img7".
QString SegmentationStateManager::labelmapReferenceKey(const QString& segmentationId, const QString& referencedImageId)
{
    return segmentationId + QLatin1Char('|') + referencedImageId;
}

// Records that a label image belongs to a referenced image within one segmentation. Any empty id
// makes the call do nothing, and each key keeps its label ids in first-insertion order without
// duplicates.
void SegmentationStateManager::setLabelmapImageIdReference(const QString& segmentationId,
                                                           const QString& referencedImageId,
                                                           const QString& labelmapImageId)
{
    if (segmentationId.isEmpty() || referencedImageId.isEmpty() || labelmapImageId.isEmpty()) return;
    // operator[] creates an empty list for a new key, so the first call for a pair starts the
    // list.
    QList<QString>& ids = state_.labelmapImageIdReferences[labelmapReferenceKey(segmentationId, referencedImageId)];
    if (!ids.contains(labelmapImageId)) ids.append(labelmapImageId);
}

QList<QString> SegmentationStateManager::getLabelmapImageIdsForImageId(const QString& segmentationId,
                                                                       const QString& referencedImageId) const
{
    // value() returns an empty list for an unknown pair and, unlike operator[], adds no entry,
    // which keeps this lookup const.
    return state_.labelmapImageIdReferences.value(labelmapReferenceKey(segmentationId, referencedImageId));
}

QList<QString> SegmentationStateManager::getLabelmapImageIds(const QString& segmentationId) const
{
    // Empty when the segmentation is unknown or has no stack labelmap yet.
    const StackLabelmapData* stack = stackLabelmapData(segmentationId);
    return stack ? stack->imageIds : QList<QString>{};
}

// Creates the stack labelmap on demand, lists the image id once and gives it rows × columns zero
// labels. Returns false for a non-positive size, an empty id, an unknown segmentation, a size over
// the limit or a failed allocation. Returns true when the image already has labels, which are then
// left as they are.
bool SegmentationStateManager::ensureStackLabelmapImage(const QString& segmentationId, const QString& labelmapImageId,
                                                        int rows, int columns)
{
    if (rows <= 0 || columns <= 0 || labelmapImageId.isEmpty()) return false;
    Segmentation* segmentation = find(segmentationId);
    if (!segmentation) return false;
    // Multiplied in 64 bits: 50000 × 50000 is 2.5e9, past the int range, and must reach the limit
    // check intact.
    const qint64 count = qint64(rows) * columns;
    if (count > maxLabelmapVoxelCount()) {
        qWarning() << "分割标签图尺寸过大，已拒绝:"
                   << "segmentationId=" << segmentationId << "rows=" << rows << "columns=" << columns;
        return false;
    }
    if (!segmentation->labelmap) segmentation->labelmap.emplace();
    if (!segmentation->labelmap->stack) segmentation->labelmap->stack.emplace();
    StackLabelmapData& stack = *segmentation->labelmap->stack;
    // The stack's shared size is set on every call, whether or not this image is new.
    stack.columns = columns;
    stack.rows = rows;
    if (!stack.imageIds.contains(labelmapImageId)) stack.imageIds.append(labelmapImageId);
    if (stack.scalarDataByImageId.contains(labelmapImageId)) return true;
    std::optional<QList<int>> labels = zeroLabels(count);
    if (!labels) {
        qWarning() << "分割标签图内存不足:"
                   << "segmentationId=" << segmentationId << "voxelCount=" << count;
        return false;
    }
    // The zeroed list is moved into the table, so the buffer allocated by zeroLabels is the one
    // kept.
    stack.scalarDataByImageId.insert(labelmapImageId, std::move(*labels));
    return true;
}

// Points into the segmentation object stored now. ensureVolumeLabelmap may later store a copy in
// its place, and the pointer then still refers to the former object.
const StackLabelmapData* SegmentationStateManager::stackLabelmapData(const QString& segmentationId) const
{
    const Segmentation* segmentation = find(segmentationId);
    if (!segmentation || !segmentation->labelmap || !segmentation->labelmap->stack) return nullptr;
    return &*segmentation->labelmap->stack;
}

const QList<int>* SegmentationStateManager::stackLabelmapScalarData(const QString& segmentationId,
                                                                    const QString& labelmapImageId) const
{
    const StackLabelmapData* stack = stackLabelmapData(segmentationId);
    if (!stack) return nullptr;
    // constFind keeps the lookup read-only; an image id without labels gives nullptr.
    const auto it = stack->scalarDataByImageId.constFind(labelmapImageId);
    return it == stack->scalarDataByImageId.constEnd() ? nullptr : &it.value();
}

// Writable counterpart of stackLabelmapScalarData with the same null cases. Edits change the
// stored labels in place, nothing is dispatched here, and triggerSegmentationDataModified sends
// the event.
QList<int>* SegmentationStateManager::mutableStackLabelmapScalarData(const QString& segmentationId,
                                                                     const QString& labelmapImageId)
{
    Segmentation* segmentation = find(segmentationId);
    if (!segmentation || !segmentation->labelmap || !segmentation->labelmap->stack) return nullptr;
    QHash<QString, QList<int>>& lists = segmentation->labelmap->stack->scalarDataByImageId;
    const auto it = lists.find(labelmapImageId);
    return it == lists.end() ? nullptr : &it.value();
}

// Makes sure the segmentation has a volume labelmap of the given dimensions and records its volume
// ids. Returns false for an empty volume id, a non-positive dimension, an unknown segmentation, a
// size over the limit or a failed allocation.
bool SegmentationStateManager::ensureVolumeLabelmap(const QString& segmentationId, const QString& volumeId,
                                                    const QString& referencedVolumeId,
                                                    const std::array<int, 3>& dimensions)
{
    if (volumeId.isEmpty() || dimensions[0] <= 0 || dimensions[1] <= 0 || dimensions[2] <= 0) return false;
    // Looked up in the table itself rather than through find, because the shared pointer slot is
    // needed below to read its use count and to store a replacement.
    const auto stored = state_.segmentations.find(segmentationId);
    if (stored == state_.segmentations.end()) return false;
    Segmentation* segmentation = stored.value().get();
    if (!segmentation->labelmap) segmentation->labelmap.emplace();
    if (!segmentation->labelmap->volume) segmentation->labelmap->volume.emplace();

    const qint64 count = labelmapVoxelCount(dimensions);
    if (count > maxLabelmapVoxelCount()) {
        qWarning() << "分割标签图尺寸过大，已拒绝:"
                   << "segmentationId=" << segmentationId << "x=" << dimensions[0] << "y=" << dimensions[1]
                   << "z=" << dimensions[2];
        return false;
    }
    const VolumeLabelmapData& current = *segmentation->labelmap->volume;
    // Labels are replaced with zeros only when the size or the shape changes. Going from 4×4×2 to
    // 2×4×4 keeps 32 voxels but still reallocates, while the same dimensions keep the painted
    // labels.
    if (count != current.scalarData.size() || current.dimensions != dimensions) {
        std::optional<QList<int>> labels = zeroLabels(count);
        if (!labels) {
            qWarning() << "分割标签图内存不足:"
                       << "segmentationId=" << segmentationId << "voxelCount=" << count;
            return false;
        }
        // Pointers handed out by volumeLabelmapScalarStorage share ownership of this object and
        // raise the count, so that is what sends a resize down this path.
        if (stored.value().use_count() > 1) {
            // Someone shares the old labels (an overlay): a new object takes the new labels,
            // so the old ones stay whole and in place for as long as they are held.
            auto replacement = std::make_shared<Segmentation>(*segmentation);
            stored.value() = replacement;
            segmentation = replacement.get();
        }
        segmentation->labelmap->volume->scalarData = std::move(*labels);
    }
    // Taken again after the branch, because segmentation may now be the replacement object.
    VolumeLabelmapData& volume = *segmentation->labelmap->volume;
    volume.volumeId = volumeId;
    volume.referencedVolumeId = referencedVolumeId;
    volume.dimensions = dimensions;
    return true;
}

// Null when the segmentation is unknown or has no volume labelmap.
const VolumeLabelmapData* SegmentationStateManager::volumeLabelmapData(const QString& segmentationId) const
{
    const Segmentation* segmentation = find(segmentationId);
    if (!segmentation || !segmentation->labelmap || !segmentation->labelmap->volume) return nullptr;
    return &*segmentation->labelmap->volume;
}

const QList<int>* SegmentationStateManager::volumeLabelmapScalarData(const QString& segmentationId) const
{
    const VolumeLabelmapData* volume = volumeLabelmapData(segmentationId);
    return volume ? &volume->scalarData : nullptr;
}

// Edits go straight into the stored labels, also when volumeLabelmapScalarStorage has handed them
// out; nothing is dispatched here.
QList<int>* SegmentationStateManager::mutableVolumeLabelmapScalarData(const QString& segmentationId)
{
    Segmentation* segmentation = find(segmentationId);
    if (!segmentation || !segmentation->labelmap || !segmentation->labelmap->volume) return nullptr;
    return &segmentation->labelmap->volume->scalarData;
}

// Holders of the result keep the whole segmentation alive and raise its use count. That makes a
// later resize in ensureVolumeLabelmap build a copy instead of replacing these labels.
std::shared_ptr<QList<int>> SegmentationStateManager::volumeLabelmapScalarStorage(const QString& segmentationId) const
{
    const auto stored = state_.segmentations.constFind(segmentationId);
    if (stored == state_.segmentations.constEnd()) return nullptr;
    const std::shared_ptr<Segmentation>& segmentation = stored.value();
    if (!segmentation->labelmap || !segmentation->labelmap->volume) return nullptr;
    // Shares ownership of the whole segmentation object and points at its labels.
    return std::shared_ptr<QList<int>>(segmentation, &segmentation->labelmap->volume->scalarData);
}

// Dispatches a SegmentationDataModifiedEvent on the rendering engine's event target, carrying the
// slices and segment index as passed. An unknown segmentation id sends nothing.
void SegmentationStateManager::triggerSegmentationDataModified(const QString& segmentationId,
                                                               const QList<int>& modifiedSlices,
                                                               std::optional<int> segmentIndex) const
{
    if (!find(segmentationId)) return;
    render::core::RenderingEngine::instance()->eventTarget().dispatchEvent(
        SegmentationDataModifiedEvent{segmentationId, modifiedSlices, segmentIndex});
}

} // namespace render::tools::stateManagement::segmentation
