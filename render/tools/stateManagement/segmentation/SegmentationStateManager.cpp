/*
 * Holds the single in-memory store of segmentations, their segments, each viewport's
 * representations, the active indices, contour links and colour tables, and announces changes
 * through events dispatched on the rendering engine's event target. Changing methods look the
 * segmentation up with find, change it and any affected representation lists in place, and only
 * then raise events unless suppress is set. Segment changes that touch representations collect
 * (viewport, type) pairs, so raiseModified can send one segmentation event followed by one
 * representation event per pair. The active segment is kept both as the per-segment active flag
 * and in activeSegmentIndices, and the methods that set it update both together.
 */
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"

#include "render/core/RenderingEngine.h"
#include "render/tools/stateManagement/segmentation/SegmentationEvents.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace render::tools::stateManagement::segmentation {

namespace {

// Every event in this file leaves through here, so they all reach listeners of the same global
// target, in the order raised.
template <class E>
void raise(const E& event)
{
    render::core::RenderingEngine::instance()->eventTarget().dispatchEvent(event);
}

// Exactly the segment keyed activeIndex ends up flagged and all others are cleared; for segments
// {1, 2, 3} and activeIndex 2 only segment 2 is active, and an index that is not present leaves no
// segment flagged.
void setActiveFlags(Segmentation& segmentation, int activeIndex)
{
    for (auto it = segmentation.segments.begin(); it != segmentation.segments.end(); ++it) {
        it->active = it.key() == activeIndex;
    }
}

// An empty optional type matches every representation type of that segmentation, which is how the
// remove and change methods act on all types at once.
bool matches(const SegmentationRepresentation& representation, const QString& segmentationId,
             std::optional<SegmentationRepresentationType> type)
{
    return representation.segmentationId == segmentationId && (!type || representation.type == *type);
}

} // namespace

// Any non-positive dimension gives 0. Overflow is clamped to the qint64 maximum, so a caller
// comparing the count with maxLabelmapVoxelCount() refuses it instead of seeing a wrapped value.
// Example: 512 x 512 x 300 gives a plane of 262144 and a count of 78643200.
qint64 labelmapVoxelCount(const std::array<int, 3>& dimensions)
{
    if (dimensions[0] <= 0 || dimensions[1] <= 0 || dimensions[2] <= 0) return 0;
    // Each factor is below 2^31, so the first product fits; the second is checked.
    const qint64 plane = qint64(dimensions[0]) * dimensions[1];
    // Dividing the maximum instead of multiplying keeps the check itself from overflowing; with
    // every dimension at 2^31-1 the plane is about 4.6e18 while max / dimension is about 4.3e9, so
    // the clamp is returned.
    if (plane > std::numeric_limits<qint64>::max() / dimensions[2]) return std::numeric_limits<qint64>::max();
    return plane * dimensions[2];
}

// Function-local static: built on first use and shared by every caller for the life of the
// program.
SegmentationStateManager& SegmentationStateManager::instance()
{
    static SegmentationStateManager manager;
    return manager;
}

// Returns a writable pointer even from const methods because the hash stores shared pointers. The
// pointer refers to the object stored at lookup time; removeSegmentation, resetState and the
// replacing branch of updateSegmentation leave it pointing at an object no longer stored.
Segmentation* SegmentationStateManager::find(const QString& segmentationId) const
{
    const auto it = state_.segmentations.constFind(segmentationId);
    return it == state_.segmentations.constEnd() ? nullptr : it.value().get();
}

// The segmentation event always comes first, then one representation event per noted entry, in the
// order they were collected.
void SegmentationStateManager::raiseModified(const QString& segmentationId,
                                             const QList<NotedRepresentation>& noted) const
{
    raise(SegmentationModifiedEvent{segmentationId});
    for (const NotedRepresentation& entry : noted)
        raiseRepresentationModified(entry.viewportId, segmentationId, entry.type);
}

void SegmentationStateManager::raiseRepresentationModified(const QString& viewportId, const QString& segmentationId,
                                                           SegmentationRepresentationType type) const
{
    raise(SegmentationRepresentationModifiedEvent{viewportId, segmentationId, type});
}

// --- segmentations ---

bool SegmentationStateManager::addSegmentation(const Segmentation& segmentation, bool suppress)
{
    const QString id = segmentation.segmentationId;
    // Empty or already used ids are refused; an existing segmentation is never replaced here, so
    // updateSegmentation is the only way to overwrite one.
    if (id.isEmpty() || state_.segmentations.contains(id)) return false;
    // The store keeps its own copy, so later changes by the caller to its object do not reach the
    // state.
    auto stored = std::make_shared<Segmentation>(segmentation);
    state_.segmentations.insert(id, stored);
    // Only the first flagged segment met in hash iteration order is recorded; the flags themselves
    // are stored exactly as given.
    for (auto it = stored->segments.cbegin(); it != stored->segments.cend(); ++it) {
        if (it->active) {
            state_.activeSegmentIndices.insert(id, it.key());
            break;
        }
    }
    // Added is raised before Modified, so listeners handling Modified can already rely on the
    // segmentation being known.
    if (!suppress) {
        raise(SegmentationAddedEvent{id});
        raise(SegmentationModifiedEvent{id});
    }
    return true;
}

bool SegmentationStateManager::updateSegmentation(const Segmentation& segmentation, bool suppress)
{
    const QString id = segmentation.segmentationId;
    const auto stored = state_.segmentations.find(id);
    if (id.isEmpty() || stored == state_.segmentations.end()) return false;
    // Assigning in place keeps pointers obtained from find valid; the other branch swaps in a new
    // object, after which those pointers and the other shared holders still see the old one.
    if (stored.value().use_count() > 1) {
        // Someone shares the stored labels (an overlay): they keep the old object intact.
        stored.value() = std::make_shared<Segmentation>(segmentation);
    } else {
        *stored.value() = segmentation;
    }
    // Only the segmentation event is raised; representation lists and activeSegmentIndices are not
    // touched here.
    if (!suppress) raise(SegmentationModifiedEvent{id});
    return true;
}

bool SegmentationStateManager::removeSegmentation(const QString& segmentationId, bool suppress)
{
    // QHash::remove returns the number of entries removed, so an unknown id returns false before
    // anything else changes.
    if (!state_.segmentations.remove(segmentationId)) return false;
    state_.activeSegmentIndices.remove(segmentationId);
    // Representations of the segmentation are dropped from every viewport, and a viewport whose
    // list becomes empty is erased, so no viewport is kept with an empty list.
    for (auto it = state_.viewportRepresentations.begin(); it != state_.viewportRepresentations.end();) {
        it->removeIf([&](const SegmentationRepresentation& r) { return r.segmentationId == segmentationId; });
        it = it->isEmpty() ? state_.viewportRepresentations.erase(it) : std::next(it);
    }
    // The separator is part of the prefix so removing "seg1" drops "seg1|img" but keeps
    // "seg10|img".
    const QString prefix = segmentationId + QLatin1Char('|');
    for (auto it = state_.labelmapImageIdReferences.begin(); it != state_.labelmapImageIdReferences.end();) {
        it =
            it.key().startsWith(prefix, Qt::CaseSensitive) ? state_.labelmapImageIdReferences.erase(it) : std::next(it);
    }
    // Only the removal event is raised; viewports that lost representations get no representation
    // event.
    if (!suppress) raise(SegmentationRemovedEvent{segmentationId});
    return true;
}

std::optional<Segmentation> SegmentationStateManager::getSegmentation(const QString& segmentationId) const
{
    const Segmentation* segmentation = find(segmentationId);
    if (!segmentation) return std::nullopt;
    // Returns a copy, so callers cannot change the stored segmentation through the result.
    return *segmentation;
}

QList<Segmentation> SegmentationStateManager::getSegmentations() const
{
    QList<Segmentation> result;
    result.reserve(state_.segmentations.size());
    // The list follows hash iteration order, not the order of addition.
    for (const auto& stored : state_.segmentations) result.append(*stored);
    return result;
}

bool SegmentationStateManager::hasSegmentation(const QString& segmentationId) const
{
    return state_.segmentations.contains(segmentationId);
}

void SegmentationStateManager::resetState()
{
    // Clears everything, colour tables included, so the next addColorLUT returns index 0 again;
    // shared holders of old segmentations keep their objects.
    state_ = SegmentationState{};
}

// --- segments ---

bool SegmentationStateManager::upsertSegment(const QString& segmentationId, const Segment& segment, bool makeActive,
                                             bool suppress)
{
    const int index = segment.segmentIndex;
    // Indices 0 and below are refused; callers must use positive segment indices.
    if (segmentationId.isEmpty() || index <= 0) return false;
    Segmentation* segmentation = find(segmentationId);
    if (!segmentation) return false;
    // Inserting under an existing index replaces that segment whole, and its active flag comes
    // from makeActive, not from the segment passed in.
    Segment stored = segment;
    stored.active = makeActive;
    segmentation->segments.insert(index, stored);
    if (makeActive) {
        setActiveFlags(*segmentation, index);
        state_.activeSegmentIndices.insert(segmentationId, index);
    }
    QList<NotedRepresentation> noted;
    // Each representation of the segmentation in any viewport learns a missing index with the
    // representation's current visibility; existing per-segment states are left as they were.
    // Every such representation is noted, even when nothing in it changed, so each gets an event.
    for (auto it = state_.viewportRepresentations.begin(); it != state_.viewportRepresentations.end(); ++it) {
        for (SegmentationRepresentation& representation : it.value()) {
            if (representation.segmentationId != segmentationId) continue;
            if (!representation.segmentStates.contains(index)) {
                representation.segmentStates.insert(index, representation.visible);
            }
            noted.append({it.key(), representation.type});
        }
    }
    if (!suppress) raiseModified(segmentationId, noted);
    return true;
}

bool SegmentationStateManager::removeSegment(const QString& segmentationId, int segmentIndex,
                                             std::optional<int> newActiveIndex, bool suppress)
{
    // Same positive-index rule as upsertSegment; a missing segment returns false before any
    // contour, index or representation change.
    if (segmentationId.isEmpty() || segmentIndex <= 0) return false;
    Segmentation* segmentation = find(segmentationId);
    if (!segmentation || !segmentation->segments.remove(segmentIndex)) return false;
    // Contour links of the removed segment go with it, when the segmentation has contour data.
    if (segmentation->contour) segmentation->contour->remove(segmentIndex);
    // The replacement is used only when it names a segment that still exists. Otherwise the
    // recorded index is cleared only if it was the removed one: removing 2 with 2 recorded and
    // newActiveIndex 5 absent leaves no recorded index, and getActiveSegmentIndex then falls back
    // to the flags.
    if (newActiveIndex && *newActiveIndex > 0 && segmentation->segments.contains(*newActiveIndex)) {
        setActiveFlags(*segmentation, *newActiveIndex);
        state_.activeSegmentIndices.insert(segmentationId, *newActiveIndex);
    } else {
        const auto recorded = state_.activeSegmentIndices.constFind(segmentationId);
        if (recorded != state_.activeSegmentIndices.constEnd() && recorded.value() == segmentIndex) {
            state_.activeSegmentIndices.remove(segmentationId);
        }
    }
    QList<NotedRepresentation> noted;
    for (auto it = state_.viewportRepresentations.begin(); it != state_.viewportRepresentations.end(); ++it) {
        for (SegmentationRepresentation& representation : it.value()) {
            if (representation.segmentationId != segmentationId) continue;
            // Per-segment visibility entries for the removed index are dropped in every viewport
            // showing this segmentation.
            representation.segmentStates.remove(segmentIndex);
            noted.append({it.key(), representation.type});
        }
    }
    if (!suppress) raiseModified(segmentationId, noted);
    return true;
}

bool SegmentationStateManager::updateSegmentLabel(const QString& segmentationId, int segmentIndex, const QString& label,
                                                  bool suppress)
{
    Segmentation* segmentation = find(segmentationId);
    // Unlike updateSegmentationLabel, any label, including an empty one, is accepted.
    if (!segmentation || segmentIndex <= 0) return false;
    const auto it = segmentation->segments.find(segmentIndex);
    if (it == segmentation->segments.end()) return false;
    it->label = label;
    if (!suppress) raise(SegmentationModifiedEvent{segmentationId});
    return true;
}

bool SegmentationStateManager::updateSegmentationLabel(const QString& segmentationId, const QString& label,
                                                       bool suppress)
{
    Segmentation* segmentation = find(segmentationId);
    // Surrounding whitespace is removed before storing: "  Liver " is stored as "Liver", and a
    // label of only spaces is refused.
    const QString trimmed = label.trimmed();
    if (!segmentation || trimmed.isEmpty()) return false;
    segmentation->label = trimmed;
    if (!suppress) raise(SegmentationModifiedEvent{segmentationId});
    return true;
}

// --- active segment and locking ---

bool SegmentationStateManager::setActiveSegmentIndex(const QString& segmentationId, int segmentIndex, bool suppress)
{
    Segmentation* segmentation = find(segmentationId);
    // The index must name an existing segment; on success both the flags and the recorded index
    // change, and only the segmentation event is raised.
    if (!segmentation || !segmentation->segments.contains(segmentIndex)) return false;
    setActiveFlags(*segmentation, segmentIndex);
    state_.activeSegmentIndices.insert(segmentationId, segmentIndex);
    if (!suppress) raise(SegmentationModifiedEvent{segmentationId});
    return true;
}

std::optional<int> SegmentationStateManager::getActiveSegmentIndex(const QString& segmentationId) const
{
    // The recorded index wins; the flag scan below is used only when none is recorded, and returns
    // the first flagged segment in hash iteration order.
    const auto recorded = state_.activeSegmentIndices.constFind(segmentationId);
    if (recorded != state_.activeSegmentIndices.constEnd()) return recorded.value();
    const Segmentation* segmentation = find(segmentationId);
    if (!segmentation) return std::nullopt;
    for (auto it = segmentation->segments.cbegin(); it != segmentation->segments.cend(); ++it) {
        if (it->active) return it.key();
    }
    return std::nullopt;
}

bool SegmentationStateManager::setSegmentLocked(const QString& segmentationId, int segmentIndex, bool locked,
                                                bool suppress)
{
    Segmentation* segmentation = find(segmentationId);
    if (!segmentation) return false;
    const auto it = segmentation->segments.find(segmentIndex);
    if (it == segmentation->segments.end()) return false;
    // Locking is stored on the segment itself, so it applies in every viewport and survives
    // representation changes.
    it->locked = locked;
    if (!suppress) raise(SegmentationModifiedEvent{segmentationId});
    return true;
}

QList<int> SegmentationStateManager::getLockedSegmentIndices(const QString& segmentationId) const
{
    QList<int> indices;
    if (const Segmentation* segmentation = find(segmentationId)) {
        // The indices come back in hash iteration order, not sorted.
        for (auto it = segmentation->segments.cbegin(); it != segmentation->segments.cend(); ++it) {
            if (it->locked) indices.append(it.key());
        }
    }
    return indices;
}

// --- representations ---

QHash<int, bool> SegmentationStateManager::buildSegmentRepresentationStates(const Segmentation& segmentation)
{
    // Every stored segment starts visible; unlike completeSegmentStates this takes every key
    // without filtering on index.
    QHash<int, bool> states;
    for (auto it = segmentation.segments.cbegin(); it != segmentation.segments.cend(); ++it)
        states.insert(it.key(), true);
    return states;
}

void SegmentationStateManager::completeSegmentStates(SegmentationRepresentation& representation,
                                                     const Segmentation* segmentation)
{
    // A missing segmentation leaves the states untouched, so representations of a removed
    // segmentation can still be changed.
    if (!segmentation) return;
    for (auto it = segmentation->segments.cbegin(); it != segmentation->segments.cend(); ++it) {
        if (it.key() > 0 && !representation.segmentStates.contains(it.key())) {
            representation.segmentStates.insert(it.key(), representation.visible);
        }
    }
}

bool SegmentationStateManager::addSegmentationRepresentation(const QString& viewportId, const QString& segmentationId,
                                                             SegmentationRepresentationType type, int colorLUTIndex,
                                                             bool suppress)
{
    const Segmentation* segmentation = find(segmentationId);
    if (viewportId.isEmpty() || !segmentation) return false;
    // operator[] creates the viewport's list if absent; the only return after it needs an existing
    // match, so an empty list is never left behind.
    QList<SegmentationRepresentation>& list = state_.viewportRepresentations[viewportId];
    for (const SegmentationRepresentation& existing : std::as_const(list)) {
        if (existing.segmentationId == segmentationId && existing.type == type) return false;
    }
    // The new representation becomes active together with any other representation of the same
    // segmentation; representations of other segmentations are deactivated. With an active
    // labelmap of A, adding a contour of A leaves both A representations active.
    for (SegmentationRepresentation& existing : list) existing.active = existing.segmentationId == segmentationId;
    SegmentationRepresentation representation;
    representation.segmentationId = segmentationId;
    representation.type = type;
    representation.visible = true;
    representation.active = true;
    representation.colorLUTIndex = colorLUTIndex;
    representation.segmentStates = buildSegmentRepresentationStates(*segmentation);
    list.append(representation);
    // Only a representation event is raised, and colorLUTIndex is stored as given without a lookup
    // in the colour tables.
    if (!suppress) raiseRepresentationModified(viewportId, segmentationId, type);
    return true;
}

bool SegmentationStateManager::removeSegmentationRepresentations(const QString& viewportId,
                                                                 const QString& segmentationId,
                                                                 std::optional<SegmentationRepresentationType> type,
                                                                 bool suppress)
{
    if (viewportId.isEmpty() || segmentationId.isEmpty()) return false;
    const auto listIt = state_.viewportRepresentations.find(viewportId);
    if (listIt == state_.viewportRepresentations.end()) return false;
    QList<SegmentationRepresentation> removed;
    QList<SegmentationRepresentation> kept;
    bool removedActive = false;
    // The list is split into removed and kept so the viewport's list is replaced in one assignment
    // after the scan.
    for (const SegmentationRepresentation& representation : std::as_const(listIt.value())) {
        if (matches(representation, segmentationId, type)) {
            removed.append(representation);
            removedActive = removedActive || representation.active;
        } else {
            kept.append(representation);
        }
    }
    // Nothing matched, so the state is unchanged and no event is raised.
    if (removed.isEmpty()) return false;
    std::optional<SegmentationRepresentation> promoted;
    // An emptied viewport is erased rather than kept with an empty list.
    if (kept.isEmpty()) {
        state_.viewportRepresentations.erase(listIt);
    } else {
        // If an active representation went, the first kept one becomes the only active one. With
        // [A labelmap active, B contour] and A removed, B becomes active and gets its own event
        // after A's.
        if (removedActive) {
            for (SegmentationRepresentation& representation : kept) representation.active = false;
            kept.first().active = true;
            promoted = kept.first();
        }
        listIt.value() = kept;
    }
    if (!suppress) {
        for (const SegmentationRepresentation& representation : std::as_const(removed)) {
            raiseRepresentationModified(viewportId, representation.segmentationId, representation.type);
        }
        if (promoted) raiseRepresentationModified(viewportId, promoted->segmentationId, promoted->type);
    }
    return true;
}

QList<SegmentationRepresentation>
SegmentationStateManager::getSegmentationRepresentations(const QString& viewportId) const
{
    // Unknown viewports give an empty list rather than an error.
    return state_.viewportRepresentations.value(viewportId);
}

std::optional<SegmentationRepresentation>
SegmentationStateManager::getSegmentationRepresentation(const QString& viewportId, const QString& segmentationId,
                                                        SegmentationRepresentationType type) const
{
    const auto listIt = state_.viewportRepresentations.constFind(viewportId);
    if (listIt == state_.viewportRepresentations.constEnd()) return std::nullopt;
    for (const SegmentationRepresentation& representation : listIt.value()) {
        // The first match in order of addition is returned.
        if (matches(representation, segmentationId, type)) return representation;
    }
    return std::nullopt;
}

QList<QString> SegmentationStateManager::getViewportIdsWithSegmentation(const QString& segmentationId) const
{
    QList<QString> viewportIds;
    for (auto it = state_.viewportRepresentations.cbegin(); it != state_.viewportRepresentations.cend(); ++it) {
        // With an empty id any representation counts, so every viewport holding a representation
        // is listed, in hash iteration order.
        const bool shows = std::any_of(it->cbegin(), it->cend(), [&](const SegmentationRepresentation& r) {
            return segmentationId.isEmpty() || r.segmentationId == segmentationId;
        });
        if (shows) viewportIds.append(it.key());
    }
    return viewportIds;
}

template <class Change>
bool SegmentationStateManager::changeMatchingRepresentations(const QString& viewportId, const QString& segmentationId,
                                                             std::optional<SegmentationRepresentationType> type,
                                                             bool suppress, Change change)
{
    const auto listIt = state_.viewportRepresentations.find(viewportId);
    if (listIt == state_.viewportRepresentations.end()) return false;
    // May be null after the segmentation was removed; completion is then skipped but the change
    // still applies.
    const Segmentation* segmentation = find(segmentationId);
    QList<SegmentationRepresentationType> matched;
    for (SegmentationRepresentation& representation : listIt.value()) {
        if (!matches(representation, segmentationId, type)) continue;
        // Completing before the change gives missing indices the visibility from before it. With
        // visible true, states {1: true} and segments 1 and 2, hiding the representation first
        // adds 2 as true, then sets visible to false.
        completeSegmentStates(representation, segmentation);
        change(representation);
        matched.append(representation.type);
    }
    if (!suppress) {
        for (SegmentationRepresentationType matchedType : std::as_const(matched)) {
            raiseRepresentationModified(viewportId, segmentationId, matchedType);
        }
    }
    // True means at least one representation matched, whether or not any value actually changed;
    // events are raised for every match either way.
    return !matched.isEmpty();
}

bool SegmentationStateManager::setSegmentationRepresentationVisibility(
    const QString& viewportId, const QString& segmentationId, bool visible,
    std::optional<SegmentationRepresentationType> type, bool suppress)
{
    if (viewportId.isEmpty() || segmentationId.isEmpty()) return false;
    return changeMatchingRepresentations(viewportId, segmentationId, type, suppress,
                                         [visible](SegmentationRepresentation& representation) {
                                             representation.visible = visible;
                                         });
}

bool SegmentationStateManager::setSegmentIndexVisibility(const QString& viewportId, const QString& segmentationId,
                                                         int segmentIndex, bool visible,
                                                         std::optional<SegmentationRepresentationType> type,
                                                         bool suppress)
{
    if (viewportId.isEmpty() || segmentationId.isEmpty() || segmentIndex <= 0) return false;
    return changeMatchingRepresentations(viewportId, segmentationId, type, suppress,
                                         [segmentIndex, visible](SegmentationRepresentation& representation) {
                                             // Showing one segment also shows its whole
                                             // representation; hiding one segment leaves the
                                             // representation's own visibility as it was.
                                             if (visible) representation.visible = true;
                                             representation.segmentStates.insert(segmentIndex, visible);
                                         });
}

// --- active segmentation of a viewport ---

bool SegmentationStateManager::setActiveSegmentation(const QString& viewportId, const QString& segmentationId,
                                                     bool suppress)
{
    const auto listIt = state_.viewportRepresentations.find(viewportId);
    if (listIt == state_.viewportRepresentations.end()) return false;
    QList<SegmentationRepresentation> changed;
    bool present = false;
    for (SegmentationRepresentation& representation : listIt.value()) {
        // Each representation of the named segmentation becomes active and every other one
        // inactive; only those whose flag flipped are collected for events.
        const bool active = representation.segmentationId == segmentationId;
        present = present || active;
        if (representation.active != active) {
            representation.active = active;
            changed.append(representation);
        }
    }
    if (present && !suppress) {
        for (const SegmentationRepresentation& representation : std::as_const(changed)) {
            raiseRepresentationModified(viewportId, representation.segmentationId, representation.type);
        }
    }
    // Returns whether the viewport shows the named segmentation at all.
    return present;
}

std::optional<SegmentationRepresentation>
SegmentationStateManager::getActiveSegmentation(const QString& viewportId) const
{
    const auto listIt = state_.viewportRepresentations.constFind(viewportId);
    if (listIt == state_.viewportRepresentations.constEnd()) return std::nullopt;
    // The first active representation in order of addition is returned.
    for (const SegmentationRepresentation& representation : listIt.value()) {
        if (representation.active) return representation;
    }
    return std::nullopt;
}

// --- contour links ---

bool SegmentationStateManager::ensureContourData(const QString& segmentationId, bool suppress)
{
    Segmentation* segmentation = find(segmentationId);
    if (!segmentation) return false;
    // Existing contour data is kept untouched, and no event is raised when nothing was created.
    if (segmentation->contour) return true;
    segmentation->contour.emplace();
    if (!suppress) raise(SegmentationModifiedEvent{segmentationId});
    return true;
}

bool SegmentationStateManager::hasContourData(const QString& segmentationId) const
{
    const Segmentation* segmentation = find(segmentationId);
    return segmentation && segmentation->contour.has_value();
}

bool SegmentationStateManager::addContourAnnotation(const QString& segmentationId, int segmentIndex,
                                                    const QString& annotationUID, bool suppress)
{
    if (segmentIndex <= 0 || annotationUID.isEmpty()) return false;
    Segmentation* segmentation = find(segmentationId);
    if (!segmentation) return false;
    if (!segmentation->contour) segmentation->contour.emplace();
    if (!segmentation->segments.contains(segmentIndex)) return false;
    QList<QString>& uids = (*segmentation->contour)[segmentIndex];
    // A UID already linked to the segment is not added twice, but the call still succeeds and
    // raises the event.
    if (!uids.contains(annotationUID)) uids.append(annotationUID);
    if (!suppress) raise(SegmentationModifiedEvent{segmentationId});
    return true;
}

bool SegmentationStateManager::removeContourAnnotation(const QString& segmentationId, int segmentIndex,
                                                       const QString& annotationUID, bool suppress)
{
    if (segmentIndex <= 0 || annotationUID.isEmpty()) return false;
    Segmentation* segmentation = find(segmentationId);
    if (!segmentation || !segmentation->contour) return false;
    const auto it = segmentation->contour->find(segmentIndex);
    if (it == segmentation->contour->end()) return false;
    const qsizetype removed = it->removeAll(annotationUID);
    // A segment left without UIDs loses its entry in the contour map.
    if (it->isEmpty()) segmentation->contour->erase(it);
    // Only an actual removal counts; a UID that was not linked returns false without an event.
    if (removed == 0) return false;
    if (!suppress) raise(SegmentationModifiedEvent{segmentationId});
    return true;
}

QList<QString> SegmentationStateManager::getContourAnnotationUIDs(const QString& segmentationId, int segmentIndex) const
{
    const Segmentation* segmentation = find(segmentationId);
    if (!segmentation || !segmentation->contour) return {};
    // An index without links gives an empty list.
    return segmentation->contour->value(segmentIndex);
}

// --- colour tables ---

int SegmentationStateManager::addColorLUT(const ColorLUT& colorLUT)
{
    // Tables are only appended, so a returned index keeps naming the same table until resetState.
    state_.colorLUTs.append(colorLUT);
    // The index is the new table's position: the first table added gets 0.
    return static_cast<int>(state_.colorLUTs.size() - 1);
}

std::optional<ColorLUT> SegmentationStateManager::getColorLUT(int index) const
{
    // Out-of-range indices, negative ones included, give no table instead of failing.
    if (index < 0 || index >= state_.colorLUTs.size()) return std::nullopt;
    return state_.colorLUTs.at(index);
}

int SegmentationStateManager::getNextColorLUTIndex() const
{
    // Equals the index the next addColorLUT call will return.
    return static_cast<int>(state_.colorLUTs.size());
}

} // namespace render::tools::stateManagement::segmentation
