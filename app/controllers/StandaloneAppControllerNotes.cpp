// Series notes and the measurement cards' actions: the local note of a series loaded at
// start-up and saved when the user confirms it, and a measurement card opening its image.
#include "app/controllers/StandaloneAppController.h"

#include "app/controllers/StandaloneDialogMessages.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "services/measurement/MeasurementService.h"
#include "services/standalone/StandaloneDicomDatabase.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/rightPanel/StandaloneRightPanel.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace app::standalone::controllers {

using services::models::DisplaySet;
using services::models::StudyDisplaySetGroup;
using services::standalone::StandaloneDicomDatabase;
using services::standalone::StandaloneSeriesNoteRecord;

namespace {

// When the series' note was first written; invalid when it has none stored.
QDateTime storedNoteCreatedAt(const QString& seriesInstanceUid)
{
    // Scans every record loadAllSeriesNotes returns and stops at the first one whose series UID
    // matches. This reads the database on each call, so callers use it only for a series the cache
    // already lists.
    for (const StandaloneSeriesNoteRecord& note : StandaloneDicomDatabase::instance().loadAllSeriesNotes()) {
        if (note.seriesInstanceUid == seriesInstanceUid) return note.createdAt;
    }
    // A default-constructed QDateTime is invalid, which the caller reads as "no creation time
    // stored".
    return {};
}

} // namespace

void StandaloneAppController::loadSeriesNotes()
{
    // The cache is emptied first so that it mirrors the database; a note deleted since the last
    // load does not linger.
    seriesNotes.clear();
    for (const StandaloneSeriesNoteRecord& note : StandaloneDicomDatabase::instance().loadAllSeriesNotes()) {
        // Records with no series UID or with empty text are skipped. As a result, hasSeriesNote is
        // true only for series whose stored text is non-empty.
        if (note.seriesInstanceUid.isEmpty() || note.noteText.isEmpty()) continue;
        // insert replaces an existing key, so if two records share a series UID, the one returned
        // later wins.
        seriesNotes.insert(note.seriesInstanceUid, note.noteText);
    }
    qInfo().noquote() << "单机控制器序列笔记加载完成" << "count=" << seriesNotes.size();
}

bool StandaloneAppController::hasSeriesNote(const QString& seriesInstanceUid) const
{
    // An empty UID never counts as having a note, whatever the cache holds.
    return !seriesInstanceUid.isEmpty() && seriesNotes.contains(seriesInstanceUid);
}

void StandaloneAppController::handleSeriesNoteChanged(const QString& note)
{
    // With no selected series, or one without a UID, there is nothing to attach the note to. The
    // edit is dropped and the panel is not refreshed.
    if (!selectedDisplaySet || selectedDisplaySet->seriesInstanceUid.isEmpty()) return;
    const QString uid = selectedDisplaySet->seriesInstanceUid;
    // Whitespace-only input means "clear the note"; other text is stored untrimmed. For example, "
    // " becomes a deletion, while " a " is saved as " a ".
    const QString text = note.trimmed().isEmpty() ? QString() : note;
    StandaloneDicomDatabase& database = StandaloneDicomDatabase::instance();

    // A read-only library keeps the stored note; the refusal names why.
    const bool refused = refuseWhileLibraryReadOnly(QStringLiteral("本地笔记"));
    // saved stays false on a refusal, so the failure notice below is gated on !refused separately;
    // the refusal has already told the user why.
    bool saved = false;
    if (!refused && !text.isEmpty()) {
        const QDateTime now = QDateTime::currentDateTime();
        // An edited note keeps the time it was first written.
        QDateTime createdAt = hasSeriesNote(uid) ? storedNoteCreatedAt(uid) : QDateTime();
        if (!createdAt.isValid()) createdAt = now;
        // The fields are, in order: study UID, series UID, text, creation time, last update time.
        const StandaloneSeriesNoteRecord record{selectedDisplaySet->studyInstanceUid, uid, text, createdAt, now};
        saved = database.upsertSeriesNote(record);
        // The cache changes only after the database accepts the write, so it never holds text that
        // is not stored.
        if (saved) seriesNotes.insert(uid, text);
    } else if (!refused) {
        // Empty text deletes the stored row. Its result drives the failure notice exactly as an
        // upsert's would.
        saved = database.deleteSeriesNote(uid);
        if (saved) seriesNotes.remove(uid);
    }
    if (!saved && !refused) {
        qWarning().noquote() << "单机控制器序列笔记保存失败" << "seriesInstanceUid=" << uid;
        showLocalizedMessageDialog(&window, 2, QStringLiteral("本地笔记"), QStringLiteral("笔记保存失败，请稍后重试。"));
    }
    // The panel is given the stored note (or an empty string), not the typed text, so after a
    // refusal or a failure it reverts to what is stored.
    if (StandaloneRightPanel* right = window.rightPanel()) right->updateSeriesNote(seriesNotes.value(uid), true);
    // The tab keeps the text it reported once this returns; show the stored note again after that.
    QTimer::singleShot(0, &window, [this, uid] {
        StandaloneRightPanel* right = window.rightPanel();
        if (right && selectedDisplaySet && selectedDisplaySet->seriesInstanceUid == uid)
            right->updateSeriesNote(seriesNotes.value(uid), true);
    });
}

void StandaloneAppController::handleMeasurementNoteChanged(const QString& recordId, const QString& note)
{
    // Forwards to the measurement service; no controller state changes here.
    services::MeasurementService::instance().updateNote(recordId, note);
}

void StandaloneAppController::handleMeasurementDeleteRequested(const QString& recordId)
{
    services::MeasurementService::instance().deleteMeasurement(recordId);
}

void StandaloneAppController::handleMeasurementRecordSelected(const QString& recordId)
{
    // An unknown record ID ends here, with no dialog.
    const auto record = services::MeasurementService::instance().selectMeasurement(recordId);
    if (!record) return;
    CenterViewPanel* center = window.centerViewPanel();
    if (center == nullptr) return;
    const QString imageId = record->referencedImageId;
    if (imageId.isEmpty()) return;

    std::optional<DisplaySet> displaySet;
    // Groups and their display sets are searched in order, and the first display set listing the
    // image wins. If several series list the same image ID, the earliest one is chosen.
    for (const StudyDisplaySetGroup& group : studyDisplaySetGroups) {
        const auto it = std::find_if(group.displaySets.cbegin(), group.displaySets.cend(),
                                     [&](const DisplaySet& set) { return set.imageIds.contains(imageId); });
        if (it != group.displaySets.cend()) {
            displaySet = *it;
            break;
        }
    }
    // A series that is found but not usable is treated like one that is not found.
    if (!displaySet || !isUsable(*displaySet)) {
        showLocalizedMessageDialog(&window, 0, QStringLiteral("测量记录"), QStringLiteral("找不到测量记录所关联的图像。"));
        return;
    }
    const QString seriesUid = displaySet->seriesInstanceUid;
    // The selection and the left panel switch to the measurement's series before any cell is
    // chosen.
    selectedDisplaySet = displaySet;
    if (StandaloneLeftPanel* left = window.leftPanel()) left->selectDisplaySetBySeriesId(seriesUid);

    // The cell that shows the image now, else one showing the series scrolled to it, else the
    // selected cell loaded with the series at that image.
    CenterViewPanel::ViewportPosition cell = center->findDefaultViewportByCurrentImageId(imageId);
    if (!cell) {
        const CenterViewPanel::ViewportPosition seriesCell = center->findDefaultViewportBySeriesId(seriesUid);
        if (seriesCell && center->jumpDefaultViewportToImageId(seriesCell->first, seriesCell->second, imageId))
            cell = seriesCell;
    }
    if (!cell) {
        // Cell rows and columns start at 1. Values below 1 (no cell selected) fall back to the
        // top-left cell, e.g. a selected row of 0 becomes row 1.
        const int row = std::max(1, selectedDefaultViewportRow);
        const int column = std::max(1, selectedDefaultViewportCol);
        const qsizetype index = displaySet->imageIds.indexOf(imageId);
        if (index < 0) return;
        // The old segmentation is cleared for the series change before the new stack loads, and
        // the series' segmentation is applied after it. Swapping these would leave the previous
        // series' labels on the new images.
        clearDefaultViewportSegmentationForSeriesChange(row, column, seriesUid);
        // The stack opens at the image's position, e.g. index 3 when the image is the fourth entry
        // of imageIds.
        center->updateDefaultViewportStackData(row, column, seriesUid, displaySet->imageIds, int(index));
        applySeriesSegmentationToDefaultViewport(row, column);
        cell = std::make_pair(row, column);
    }
    // Whichever of the three paths picked the cell, it becomes the selected cell, and its
    // annotations are redrawn so the measurement shows.
    syncDefaultViewportSelection(cell->first, cell->second, true);
    const QString viewportId = center->getDefaultModeViewportId(cell->first, cell->second);
    if (!viewportId.isEmpty()) render::tools::triggerAnnotationRenderForViewportIds({viewportId});
}

} // namespace app::standalone::controllers
