// Importing files and folders into the library and exporting one series as a zip archive.
#include "app/controllers/StandaloneAppController.h"

#include "app/controllers/StandaloneDialogMessages.h"
#include "app/controllers/StandaloneTaskResult.h"
#include "services/language/LanguageService.h"
#include "services/standalone/StandaloneDicomImportService.h"
#include "services/standalone/StandaloneZipExport.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/dialogs/StandaloneImportChoiceDialog.h"
#include "ui/dialogs/ToastWidget.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QStandardPaths>

#include <algorithm>
#include <exception>

namespace app::standalone::controllers {

using services::models::DisplaySet;
using services::standalone::StandaloneDicomExportSeriesResult;
using services::standalone::StandaloneDicomImportResult;

namespace {

// The title of every export dialog, whether it reports success or failure.
const QString kExportTitle = QStringLiteral("导出序列");
// Compared case-insensitively by withZipSuffix.
const QString kZipSuffix = QStringLiteral(".zip");
// The running imports' notice has a toast of its own.
const QString kImportToastChannel = QStringLiteral("import");

// Looks up a localized text by a Latin-1 key.
QString text(const char* key)
{
    return services::LanguageService::instance().text(QString::fromLatin1(key));
}

// Characters no proposed archive name may hold; each becomes "_".
const QSet<QChar>& disallowedFileNameCharacters()
{
    // Each of these characters is replaced with "_" in a proposed name.
    static const QSet<QChar> characters = {u'\\', u'/', u':', u'*', u'?', u'"', u'<', u'>', u'|'};
    return characters;
}

QString withZipSuffix(const QString& name)
{
    // For example, "scan.ZIP" is kept as it is and "scan" becomes "scan.zip".
    return name.endsWith(kZipSuffix, Qt::CaseInsensitive) ? name : name + kZipSuffix;
}

// Description, "Series-<number>", UID or "Series", made safe for a file name, with ".zip".
QString proposedArchiveName(const DisplaySet& displaySet)
{
    // The name is trimmed before characters are replaced. For example, "  CT / Chest " becomes "CT
    // _ Chest.zip", and an empty description with number 3 gives "Series-3.zip".
    QString name = displaySet.seriesDescription.trimmed();
    if (name.isEmpty() && !displaySet.seriesNumber.isEmpty()) {
        name = QStringLiteral("Series-%1").arg(displaySet.seriesNumber).trimmed();
    }
    if (name.isEmpty()) name = displaySet.seriesInstanceUid.trimmed();
    if (name.isEmpty()) name = QStringLiteral("Series");
    for (QChar& character : name) {
        if (disallowedFileNameCharacters().contains(character)) character = u'_';
    }
    return withZipSuffix(name);
}

// Searches the table for the code. Codes marked usesDetail put the detail into the text; any other
// code, including 0, gets the generic failure text.
QString exportErrorMessage(int errorCode, const QString& detail)
{
    struct ErrorKey {
        int code;
        const char* key;
        bool usesDetail;
    };
    static constexpr ErrorKey table[] = {
        {1, "dialog.exportSeries.error.invalidParameters", false},
        {2, "dialog.exportSeries.error.zipCompressorInitFailed", false},
        {3, "dialog.exportSeries.error.readDicomFileFailed", true},
        {4, "dialog.exportSeries.error.compressDicomFileFailed", true},
        {5, "dialog.exportSeries.error.writeZipFileFailed", false},
        {6, "dialog.exportSeries.error.zip32LimitExceeded", false},
        {7, "dialog.exportSeries.error.noExportableDicomFiles", false},
        {8, "dialog.exportSeries.error.createZipFileFailed", true},
        {9, "dialog.exportSeries.error.writeZipLocalHeaderFailed", false},
        {10, "dialog.exportSeries.error.writeZipDescriptorFailed", false},
        {11, "dialog.exportSeries.error.writeZipCentralDirectoryFailed", false},
        {12, "dialog.exportSeries.error.saveZipFileFailed", true},
    };
    const services::LanguageService& language = services::LanguageService::instance();
    for (const ErrorKey& entry : table) {
        if (entry.code != errorCode) continue;
        const QString key = QString::fromLatin1(entry.key);
        return entry.usesDetail ? language.formatText(key, {detail}) : language.text(key);
    }
    return language.text(QStringLiteral("dialog.exportSeries.error.exportZipFailed"));
}

} // namespace

// Choice 1 picks files and choice 2 picks one folder; any other value does nothing.
void StandaloneAppController::handleImportClicked()
{
    if (refuseWhileLibraryReadOnly(text("dialog.importDicom.title"))) return;
    const int choice = ui::StandaloneImportChoiceDialog::showDialog(&window);
    if (choice == 1) {
        // A cancelled picker gives an empty list, which importSelectedPaths ignores.
        importSelectedPaths(QFileDialog::getOpenFileNames(&window, QString(), QString(), QString(), nullptr, {}));
    } else if (choice == 2) {
        const QString folder = QFileDialog::getExistingDirectory(&window, QString(), QString(),
                                                                 QFileDialog::ShowDirsOnly);
        importSelectedPaths(folder.isEmpty() ? QList<QString>() : QList<QString>{folder});
    }
}

void StandaloneAppController::importSelectedPaths(const QList<QString>& paths)
{
    if (paths.isEmpty()) return;
    // Checked again here as well as in handleImportClicked, so importing fails safely while
    // read-only whichever caller starts it.
    if (refuseWhileLibraryReadOnly(text("dialog.importDicom.title"))) return;
    qInfo().noquote() << "单机版开始导入" << QStringLiteral("paths=%1").arg(paths.size());
    auto* watcher = new QFutureWatcher<StandaloneDicomImportResult>(this);
    // finishImportProgress runs first, so the running-import count drops on every path, including
    // failure and read-only.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        finishImportProgress();
        StandaloneDicomImportResult result;
        bool failed = false;
        try {
            // result() rethrows an exception stored in the future, which is why it is wrapped in
            // try.
            result = watcher->result();
        } catch (const std::exception& error) {
            failed = true;
            qWarning().noquote() << "单机版导入失败" << QStringLiteral("error=%1").arg(QString::fromUtf8(error.what()));
        } catch (...) {
            failed = true;
            qWarning().noquote() << "单机版导入失败" << QStringLiteral("error=unknown");
        }
        // deleteLater only after the result was read, since reading needs the watcher.
        watcher->deleteLater();
        const QString title = text("dialog.importDicom.title");
        if (failed) {
            showLocalizedMessageDialog(&window, 2, title, QStringLiteral("导入失败。"));
            return;
        }
        if (!result.readOnlyDatabasePath.isEmpty()) {
            tellLibraryReadOnly(title, result.readOnlyDatabasePath);
            return;
        }

        // The library is replaced as a whole, but the scaling rebuild is limited to the changed
        // series.
        studyDisplaySetGroups = result.groups;
        const SeriesFilter filter = result.changedSeriesInstanceUids;
        rebuildStandaloneScalingAndInvalidate(filter);
        if (StandaloneLeftPanel* left = window.leftPanel()) left->updateStudyDisplaySetGroups(studyDisplaySetGroups);
        updateDisplayedViewportFrameManifests(result.changedSeriesInstanceUids);
        // Thumbnails and prefetch start only for changed series; an import that changed nothing
        // starts neither.
        if (!result.changedSeriesInstanceUids.isEmpty()) {
            startDisplaySetThumbnailRender(filter);
            startDisplaySetFullPrefetch(filter);
        }
        // An existing selection is refreshed; otherwise the first display set is loaded, which
        // also covers the first import into an empty library.
        if (selectedDisplaySet) {
            refreshSelectedDisplaySetAfterLibraryUpdate();
        } else {
            loadFirstDisplaySetToDefaultViewport();
        }
        refreshRightPanelInformation();
        tellJournalsSetAside();
        qInfo().noquote() << "单机版导入完成"
                          << QStringLiteral("total=%1 imported=%2 failed=%3 refused=%4 changedSeries=%5")
                                 .arg(result.totalFileCount)
                                 .arg(result.importedFileCount)
                                 .arg(result.failedFileCount)
                                 .arg(result.refusedFileCount)
                                 .arg(result.changedSeriesInstanceUids.size());
        // Files that could not be imported are counted for the user, not only logged.
        if (result.failedFileCount > 0) {
            const services::LanguageService& language = services::LanguageService::instance();
            showLocalizedMessageDialog(
                &window, 2, title,
                language.formatText(QStringLiteral("dialog.importDicom.partialFailed"),
                                    {language.formatCountText(QStringLiteral("dialog.importDicom.importedFiles"),
                                                              result.importedFileCount),
                                     language.formatCountText(QStringLiteral("dialog.importDicom.failedFiles"),
                                                              result.failedFileCount)}));
        }
    });
    // The count goes up before the task starts, so its finish always has a matching increment.
    showImportProgress();
    watcher->setFuture(services::standalone::StandaloneDicomImportService::instance().importPaths(paths));
}

// A toast that stays while imports run, so the user sees the work going on.
void StandaloneAppController::showImportProgress()
{
    // Each import adds one; the toast itself is shared on the import channel.
    ++runningImports;
    ui::ToastOptions options;
    options.durationMs = 0;
    options.channel = kImportToastChannel;
    ui::ToastWidget::showToast(&window, text("dialog.importDicom.importing"), options);
}

void StandaloneAppController::finishImportProgress()
{
    // Held at 0 so that an extra finish never makes the count negative.
    runningImports = std::max(0, runningImports - 1);
    // For example, with two imports running the first finish leaves 1 and the toast stays.
    if (runningImports > 0) return;
    // Only the import's own notice: a warning of another channel stays until it is closed.
    ui::ToastWidget::hideToast(&window, kImportToastChannel);
}

// Falls back to the series of the selected cell, with row and column raised to 1, when nothing is
// selected.
void StandaloneAppController::handleExportSeriesClicked()
{
    std::optional<DisplaySet> displaySet = selectedDisplaySet;
    if (!displaySet) {
        if (CenterViewPanel* center = window.centerViewPanel()) {
            const QString seriesId = center->getDefaultModeViewportSeriesId(std::max(1, selectedDefaultViewportRow),
                                                                             std::max(1, selectedDefaultViewportCol));
            displaySet = findDisplaySetBySeriesId(studyDisplaySetGroups, seriesId);
        }
    }
    // A series with no UID or no images cannot be exported.
    if (!displaySet || displaySet->seriesInstanceUid.isEmpty() || displaySet->imageIds.isEmpty()) {
        showLocalizedMessageDialog(&window, 0, kExportTitle, QStringLiteral("请先选择一个有效序列。"));
        return;
    }

    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Falls back to the home folder when no download location is known.
    if (folder.trimmed().isEmpty()) folder = QDir::homePath();
    const QString proposedPath = QDir(folder).filePath(proposedArchiveName(*displaySet));
    QString zipPath = QFileDialog::getSaveFileName(&window, QString(), proposedPath, QStringLiteral("ZIP (*.zip)"),
                                                   nullptr, {});
    if (zipPath.isEmpty()) return;
    // A name typed without ".zip" gets it added before the export starts.
    zipPath = withZipSuffix(zipPath);

    const QString seriesInstanceUid = displaySet->seriesInstanceUid;
    qInfo().noquote() << "单机版开始导出序列" << QStringLiteral("series=%1 zip=%2").arg(seriesInstanceUid, zipPath);
    auto* watcher = new QFutureWatcher<StandaloneDicomExportSeriesResult>(this);
    // The success text shows the path the export service reports, not the one chosen here.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        StandaloneDicomExportSeriesResult result;
        if (!takeTaskResult(watcher->future(), result, &window, kExportTitle, QStringLiteral("导出失败。"))) return;
        if (result.success) {
            showLocalizedMessageDialog(
                &window, 0, kExportTitle,
                QStringLiteral("已导出 %1 个 DICOM 文件：%2").arg(QString::number(result.exportedFileCount), result.zipFilePath));
            return;
        }
        qWarning().noquote() << "单机版导出序列失败"
                             << QStringLiteral("code=%1 detail=%2").arg(result.errorCode).arg(result.errorDetail);
        // The code and detail go to the log above; the user sees the mapped text.
        showLocalizedMessageDialog(&window, 2, kExportTitle, exportErrorMessage(result.errorCode, result.errorDetail));
    });
    watcher->setFuture(
        services::standalone::StandaloneDicomExportService::instance().exportSeriesToZip(seriesInstanceUid, zipPath));
}

} // namespace app::standalone::controllers
