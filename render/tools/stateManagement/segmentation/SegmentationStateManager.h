#pragma once

#include "render/tools/stateManagement/segmentation/SegmentationRecords.h"

#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace render::tools::stateManagement::segmentation {

// Everything the manager holds. Each segmentation lives in its own shared object, so
// pointers into one segmentation stay put while others are added or removed (the hash moves
// its values, never the objects they point to).
struct SegmentationState {
    QList<ColorLUT> colorLUTs;
    QHash<QString, std::shared_ptr<Segmentation>> segmentations;
    QHash<QString, QList<SegmentationRepresentation>> viewportRepresentations; // in order of addition
    QHash<QString, int> activeSegmentIndices;
    QHash<QString, QList<QString>> labelmapImageIdReferences; // "<segmentationId>|<imageId>"
};

// The one place where segmentations, their segments, their representations in viewports,
// the colour tables and the labelmap voxels live. GUI thread only. Every changing operation
// changes the state completely, then raises its events on the rendering engine's global
// target unless `suppress` is set.
class SegmentationStateManager {
public:
    static SegmentationStateManager& instance();

    SegmentationStateManager(const SegmentationStateManager&) = delete;
    SegmentationStateManager& operator=(const SegmentationStateManager&) = delete;

    const SegmentationState& state() const { return state_; }

    // --- segmentations ---
    bool addSegmentation(const Segmentation& segmentation, bool suppress = false);
    // Replaces the stored segmentation whole. While someone shares the stored object (an
    // overlay reading its labels), a new object is stored instead of writing over the old one.
    bool updateSegmentation(const Segmentation& segmentation, bool suppress = false);
    bool removeSegmentation(const QString& segmentationId, bool suppress = false);
    std::optional<Segmentation> getSegmentation(const QString& segmentationId) const;
    QList<Segmentation> getSegmentations() const;
    bool hasSegmentation(const QString& segmentationId) const;
    void resetState();

    // --- segments ---
    bool upsertSegment(const QString& segmentationId, const Segment& segment, bool makeActive, bool suppress = false);
    bool removeSegment(const QString& segmentationId, int segmentIndex, std::optional<int> newActiveIndex,
                       bool suppress = false);
    bool updateSegmentLabel(const QString& segmentationId, int segmentIndex, const QString& label,
                            bool suppress = false);
    bool updateSegmentationLabel(const QString& segmentationId, const QString& label, bool suppress = false);

    // --- active segment and locking ---
    bool setActiveSegmentIndex(const QString& segmentationId, int segmentIndex, bool suppress = false);
    std::optional<int> getActiveSegmentIndex(const QString& segmentationId) const;
    bool setSegmentLocked(const QString& segmentationId, int segmentIndex, bool locked, bool suppress = false);
    QList<int> getLockedSegmentIndices(const QString& segmentationId) const;

    // --- representations ---
    bool addSegmentationRepresentation(const QString& viewportId, const QString& segmentationId,
                                       SegmentationRepresentationType type, int colorLUTIndex, bool suppress = false);
    static QHash<int, bool> buildSegmentRepresentationStates(const Segmentation& segmentation);
    bool removeSegmentationRepresentations(const QString& viewportId, const QString& segmentationId,
                                           std::optional<SegmentationRepresentationType> type, bool suppress = false);
    QList<SegmentationRepresentation> getSegmentationRepresentations(const QString& viewportId) const;
    std::optional<SegmentationRepresentation> getSegmentationRepresentation(const QString& viewportId,
                                                                            const QString& segmentationId,
                                                                            SegmentationRepresentationType type) const;
    // An empty id matches every viewport that shows at least one representation.
    QList<QString> getViewportIdsWithSegmentation(const QString& segmentationId) const;
    bool setSegmentationRepresentationVisibility(const QString& viewportId, const QString& segmentationId, bool visible,
                                                 std::optional<SegmentationRepresentationType> type,
                                                 bool suppress = false);
    bool setSegmentIndexVisibility(const QString& viewportId, const QString& segmentationId, int segmentIndex,
                                   bool visible, std::optional<SegmentationRepresentationType> type,
                                   bool suppress = false);

    // --- active segmentation of a viewport ---
    bool setActiveSegmentation(const QString& viewportId, const QString& segmentationId, bool suppress = false);
    std::optional<SegmentationRepresentation> getActiveSegmentation(const QString& viewportId) const;

    // --- contour links ---
    bool ensureContourData(const QString& segmentationId, bool suppress = false);
    bool hasContourData(const QString& segmentationId) const;
    bool addContourAnnotation(const QString& segmentationId, int segmentIndex, const QString& annotationUID,
                              bool suppress = false);
    bool removeContourAnnotation(const QString& segmentationId, int segmentIndex, const QString& annotationUID,
                                 bool suppress = false);
    QList<QString> getContourAnnotationUIDs(const QString& segmentationId, int segmentIndex) const;

    // --- colour tables ---
    int addColorLUT(const ColorLUT& colorLUT);
    std::optional<ColorLUT> getColorLUT(int index) const;
    int getNextColorLUTIndex() const;

    // --- labelmap storage (SegmentationStateManagerLabelmap.cpp) ---
    static QString labelmapReferenceKey(const QString& segmentationId, const QString& referencedImageId);
    void setLabelmapImageIdReference(const QString& segmentationId, const QString& referencedImageId,
                                     const QString& labelmapImageId);
    QList<QString> getLabelmapImageIdsForImageId(const QString& segmentationId, const QString& referencedImageId) const;
    QList<QString> getLabelmapImageIds(const QString& segmentationId) const;
    bool ensureStackLabelmapImage(const QString& segmentationId, const QString& labelmapImageId, int rows, int columns);
    const StackLabelmapData* stackLabelmapData(const QString& segmentationId) const;
    const QList<int>* stackLabelmapScalarData(const QString& segmentationId, const QString& labelmapImageId) const;
    QList<int>* mutableStackLabelmapScalarData(const QString& segmentationId, const QString& labelmapImageId);
    // Refuses (false) a voxel count above maxLabelmapVoxelCount() or one that cannot be
    // allocated: labels painted before stay; a new volume part stays empty.
    bool ensureVolumeLabelmap(const QString& segmentationId, const QString& volumeId, const QString& referencedVolumeId,
                              const std::array<int, 3>& dimensions);
    const VolumeLabelmapData* volumeLabelmapData(const QString& segmentationId) const;
    const QList<int>* volumeLabelmapScalarData(const QString& segmentationId) const;
    QList<int>* mutableVolumeLabelmapScalarData(const QString& segmentationId);
    // Shared ownership of the stored volume labels, for whoever must keep reading them in
    // place (an overlay) or check later that they are still the stored ones (an edit in
    // progress: compare with mutableVolumeLabelmapScalarData before each write). Null when
    // the segmentation has no volume labels.
    std::shared_ptr<QList<int>> volumeLabelmapScalarStorage(const QString& segmentationId) const;
    void triggerSegmentationDataModified(const QString& segmentationId, const QList<int>& modifiedSlices,
                                         std::optional<int> segmentIndex) const;

    // Largest label image or label volume the manager allocates, in voxels (4 GiB of labels).
    static constexpr qint64 maxLabelmapVoxelCount() { return qint64(1) << 30; }

private:
    SegmentationStateManager() = default;

    Segmentation* find(const QString& segmentationId) const;
    // Completes `segmentStates`: every segment index above 0 that it lacks is added with the
    // representation's current visibility.
    static void completeSegmentStates(SegmentationRepresentation& representation, const Segmentation* segmentation);
    // Raises Modified for the segmentation, then RepModified for each (viewport, representation).
    struct NotedRepresentation {
        QString viewportId;
        SegmentationRepresentationType type;
    };
    void raiseModified(const QString& segmentationId, const QList<NotedRepresentation>& noted) const;
    void raiseRepresentationModified(const QString& viewportId, const QString& segmentationId,
                                     SegmentationRepresentationType type) const;
    // Completes and changes each of the viewport's representations of the segmentation that
    // `type` matches, then (unless suppressed) raises RepModified for each; false when none.
    template <class Change>
    bool changeMatchingRepresentations(const QString& viewportId, const QString& segmentationId,
                                       std::optional<SegmentationRepresentationType> type, bool suppress,
                                       Change change);

    SegmentationState state_;
};

} // namespace render::tools::stateManagement::segmentation
