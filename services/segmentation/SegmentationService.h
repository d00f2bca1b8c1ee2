#pragma once

// The facade through which the application creates, lists, edits, saves and restores
// labelmap segmentations. It keeps no segmentation data of its own: segmentations and their
// voxels live in the segmentation state manager, their metadata rows in the library
// database and their voxels also in one labelmap file each. Every operation runs on the GUI
// thread unless it says otherwise. Its operations come in groups (creation and editing,
// autosave and restore, volume data, NIfTI import and export), each in its own source file
// named after the group; the metadata and labelmap file blocks below serve all of them.

#include "services/models/SegmentListItem.h"
#include "services/models/SegmentationListItem.h"
#include "services/segmentation/NiftiLabelmapImport.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace render::tools::stateManagement::segmentation {
struct Segmentation;
struct SegmentationRepresentation;
} // namespace render::tools::stateManagement::segmentation

namespace services::standalone {
struct StandaloneSegmentationRecord;
} // namespace services::standalone

namespace render::cache {
struct IImageVolume;
} // namespace render::cache

namespace render::polymorphicSegmentation::surface {
struct SurfaceData;
} // namespace render::polymorphicSegmentation::surface

namespace services {

class SegmentationService {
public:
    static SegmentationService& instance();

    SegmentationService(const SegmentationService&) = delete;
    SegmentationService& operator=(const SegmentationService&) = delete;

    struct AddSegmentationInput {
        QString seriesId;    // owning series instance UID
        QString volumeId;    // image volume to build
        QStringList imageIds; // its slices
        QStringList viewportIds;
        QString label;          // empty asks for a default
        QString segmentationId; // empty asks for a new id
        QList<models::SegmentListItem> segments; // empty asks for a default
    };

    struct ApplySegmentationInput {
        QString segmentationId;
        QString seriesId; // recorded as owner when a labelmap is bound
        QString volumeId; // the volume the viewports show
        QStringList imageIds;
        QStringList viewportIds;
    };

    struct DeleteSegmentResult {
        bool deleted = false;
        bool segmentationDeleted = false; // no other segment was left
        int activeSegmentIndex = 0;       // the segment made active; 0 when none
    };

    struct SegmentationAutosavePlaceholderInput {
        QString segmentationId;
        QString viewportId; // logged only
        QString toolName;   // logged only
        int segmentIndex = 0; // logged only
    };

    struct PersistentSegmentationDisplaySetInput {
        QString studyInstanceUid;
        QString seriesInstanceUid;
    };

    struct PrepareSegmentationVolumeInput {
        QString segmentationId;
        QString seriesId;
        QString volumeId;
        QStringList imageIds;
    };

    struct ImportTotalSegmentatorLabelmapInput {
        QString seriesId;      // owner; empty when unknown
        QString volumeId;      // with imageIds: the series volume every file must match in size
        QStringList imageIds;  // empty: no stack label images
        QStringList viewportIds;
        QString path;          // a NIfTI file or a folder of masks; required
        QString label;         // empty takes the reader's name
        QString segmentationId; // empty asks for a new id
    };

    struct ImportTotalSegmentatorLabelmapResult {
        bool success = false;
        QString segmentationId;
        int firstNonZeroSlice = -1;
        int nonZeroVoxels = 0;
        int maxSegmentIndex = 0;
        bool hasLabelNames = false;
    };

    struct ExportSegmentationInput {
        QString segmentationId;
        QString path;
    };

    struct ReportRestoreDisplaySetInput {
        QString seriesId;
        QString label;
        QStringList imageIds;
        QString volumeId;
    };

    // --- Creation, listing and editing (SegmentationServiceCreation.cpp, ...Editing.cpp) ---

    QFuture<bool> addLocalSegmentation(const AddSegmentationInput& input) const;
    QFuture<bool> addStackSegmentation(const AddSegmentationInput& input) const;
    QList<models::SegmentationListItem> segmentations() const;
    bool hasSegmentation(const QString& segmentationId) const;
    bool hasVolumeLabelmapData(const QString& segmentationId) const;
    bool hasNonZeroVolumeLabelmapData(const QString& segmentationId) const;
    bool setSegmentationVisibility(const QString& segmentationId, bool visible) const;
    bool setSegmentVisibility(const QString& segmentationId, int segmentIndex, bool visible) const;
    bool renameSegmentation(const QString& segmentationId, const QString& label) const;
    bool addSegment(const QString& segmentationId) const;
    bool setActiveSegment(const QString& segmentationId, int segmentIndex) const;
    bool renameSegment(const QString& segmentationId, int segmentIndex, const QString& label) const;
    DeleteSegmentResult deleteSegment(const QString& segmentationId, int segmentIndex) const;
    bool deleteSegmentation(const QString& segmentationId) const;
    bool addSegmentationRepresentationsToViewports(const QString& segmentationId, const QStringList& viewportIds,
                                                   bool activate) const;
    // SegmentationServiceApply.cpp
    QFuture<bool> applySegmentationToViewports(const ApplySegmentationInput& input, bool activate) const;

    // --- Autosave and restore (SegmentationServiceAutosave.cpp, SegmentationServiceRestore.cpp) ---

    // Schedules a write of the segmentation's labelmap file after a completed edit; returns at
    // once. Writes of one segmentation coalesce: while one runs, later requests fold into
    // one write of the newest voxels.
    void requestAutosavePlaceholder(const SegmentationAutosavePlaceholderInput& input) const;
    // Called on the GUI thread when an autosave could not write a segmentation's file (its id
    // and the file's path), so the user can be told that the painted voxels are not stored.
    void setAutosaveFailureListener(std::function<void(const QString& segmentationId, const QString& path)> listener) const;
    // Re-creates the stored segmentations of the listed series as shells; the count restored.
    int restorePersistentSegmentations(const QList<PersistentSegmentationDisplaySetInput>& inputs) const;

    // --- Volume data, conversion, statistics, surfaces (SegmentationServiceVolumeData.cpp) ---

    QFuture<bool> prepareSegmentationVolumeData(const PrepareSegmentationVolumeInput& input) const;
    QFuture<bool> convertContourToLabelmap(const QString& segmentationId) const;
    QFuture<bool> updateStatistics(const QString& segmentationId) const;
    QFuture<QList<render::polymorphicSegmentation::surface::SurfaceData>>
    computeSurfaceData(const QString& segmentationId) const;

    // --- NIfTI import and export (SegmentationServiceNifti.cpp) ---

    QFuture<bool> addVolumeSegmentation(const AddSegmentationInput& input) const;
    QFuture<ImportTotalSegmentatorLabelmapResult>
    addVolumeSegmentationFromTotalSegmentatorPath(const ImportTotalSegmentatorLabelmapInput& input) const;
    QFuture<bool> exportSegmentationToNifti(const ExportSegmentationInput& input) const;

    // --- Restore from report data (SegmentationServiceReportRestore.cpp) ---

    // The number of contour annotations linked to segments over all restored segmentations.
    QFuture<int> restoreSegmentationsFromReportData(const QString& reportData,
                                                    const QList<ReportRestoreDisplaySetInput>& displaySets) const;

    // --- Shared steps of the operations above ---

    static QFuture<bool> makeFailedFuture(const QString& message);
    // "SEG_" followed by a new UUID without braces.
    static QString generateSegmentationId();
    // "<kind>-segmentation:<milliseconds>", never one in use or issued before in this process.
    static QString generateVolumeSegmentationId(const QString& kind);
    models::SegmentListItem defaultSegmentListItem(const QString& segmentationId) const;
    bool upsertLabelmapSegmentation(const QString& segmentationId, const QString& label,
                                    const QList<models::SegmentListItem>& items) const;
    static void applySegmentListItems(render::tools::stateManagement::segmentation::Segmentation& segmentation,
                                      const QList<models::SegmentListItem>& items);
    bool createSegmentationOnVolume(const AddSegmentationInput& input, const QString& kind,
                                    const QString& defaultLabel, bool linkStackImages) const;
    void linkStackLabelmapImages(const QString& segmentationId, const QStringList& imageIds,
                                 const std::array<int, 3>& dimensions) const;
    bool attachSegmentationToViewports(const QString& segmentationId, const QStringList& viewportIds,
                                       bool activate) const;
    bool bindNewVolumeLabelmap(const QString& segmentationId, const QString& seriesId, const QString& volumeId,
                               const render::cache::IImageVolume& volume) const;
    bool bindStoredVolumeLabelmap(const QString& segmentationId, const QString& seriesId, const QString& volumeId,
                                  const render::cache::IImageVolume& volume) const;

    // --- Metadata rows and labelmap files, the blocks the other operations build on ---

    // While the library is read-only nothing is written for any segmentation, neither its row
    // nor a file under the library folder: edits stay in memory, and each segmentation that
    // was made or changed meanwhile is listed as not stored.
    static bool libraryIsReadOnly();
    void markNotStored(const QString& segmentationId) const;
    bool isNotStored(const QString& segmentationId) const;
    // Whether the library holds a row of the segmentation.
    bool hasStoredRow(const QString& segmentationId) const;
    // In list order, the segmentations holding edits that are not stored: made or changed while
    // the library is read-only, or whose last labelmap write failed. GUI thread.
    QStringList segmentationsWithUnstoredEdits() const;

    // Fills the segmentation's metadata row and stores it for its owner series; a
    // segmentation without owner series is skipped with an info line. An empty labelmap path
    // keeps the stored one. While the library is read-only the segmentation is marked as not
    // stored instead.
    void saveSegmentationMetadata(const QString& segmentationId, const QString& labelmapPath) const;

    // One item per segment whose index is above 0, in ascending index order, visible.
    QList<models::SegmentListItem> segmentListItems(
        const render::tools::stateManagement::segmentation::Segmentation& segmentation) const;

    // The first Labelmap representation over the viewports that show the segmentation.
    std::optional<render::tools::stateManagement::segmentation::SegmentationRepresentation>
    firstLabelmapRepresentation(const QString& segmentationId) const;

    // "<data location>/segmentations/<id>.nii.gz" with the id made safe for a file name;
    // creates the folders on the way unless the library is read-only. Empty for an empty id.
    QString segmentationLabelmapFilePath(const QString& segmentationId) const;

    // Reads the row's stored labelmap file into an unbound volume labelmap of the
    // segmentation. A missing, unreadable or empty file loads nothing and is only logged.
    // A file that declares more than maxVoxels voxels is not read either; then the result is
    // false, as the file may hold voxels that nothing should take the place of. True otherwise.
    bool loadPersistedLabelmapVoxels(const QString& segmentationId, const standalone::StandaloneSegmentationRecord& row,
                                     qint64 maxVoxels = segmentationImport::kMaxVoxelsWithoutGrid) const;
    // loadPersistedLabelmapVoxels for the segmentation's stored row, when it names a file.
    bool loadStoredLabelmapOfRow(const QString& segmentationId,
                                 qint64 maxVoxels = segmentationImport::kMaxVoxelsWithoutGrid) const;

private:
    SegmentationService() = default;
};

} // namespace services
