// The two top-bar actions that open something of their own: the PNG snapshot of the selected
// grid cell and the 3D volume window.
#include "app/controllers/StandaloneAppController.h"

#include "app/controllers/StandaloneDialogMessages.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/volume3d/Volume3DWindow.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QPixmap>
#include <QStandardPaths>

namespace app::standalone::controllers {

namespace {

// Title of every snapshot notice; the same literal is listed as a title in the dialog message
// table, which maps it to dialog.message.screenshot.
const QString kSnapshotTitle = QStringLiteral("截图");

// The file path to write to and the Qt image format name handed to QPixmap::save.
struct SnapshotTarget {
    QString path;
    QByteArray format;
};

// Where and how the snapshot is written. A name without a suffix gets ".png"; a name whose
// suffix is an image format Qt can write is written in that format, so the file's contents match
// its name; any other suffix gets ".png" appended.
SnapshotTarget snapshotTarget(const QString& chosenPath)
{
    const QByteArray suffix = QFileInfo(chosenPath).suffix().toLower().toLatin1();
    // Examples: "a.JPG" is written as JPEG at "a.JPG" when Qt lists "jpg"; "a" becomes "a.png" and
    // "a.txt" becomes "a.txt.png". The suffix is lowercased before it is looked up among Qt's
    // format names.
    if (!suffix.isEmpty() && QImageWriter::supportedImageFormats().contains(suffix)) return {chosenPath, suffix};
    return {chosenPath + QStringLiteral(".png"), QByteArrayLiteral("png")};
}

QString snapshotFolder()
{
    // The download folder when Qt knows one; an empty or whitespace-only result falls back to the
    // home folder.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return downloads.trimmed().isEmpty() ? QDir::homePath() : downloads;
}

} // namespace

void StandaloneAppController::handleSnapshotClicked()
{
    // The grab below reads the selected default viewport only, so in MPR the handler stops with a
    // notice before touching anything.
    if (mprMode) {
        showLocalizedMessageDialog(&window, 0, kSnapshotTitle, QStringLiteral("当前截图先支持预览模式视图。"));
        return;
    }
    CenterViewPanel* center = window.centerViewPanel();
    const QString viewportId = currentDefaultViewportId();
    if (center == nullptr || viewportId.isEmpty()) {
        showLocalizedMessageDialog(&window, 0, kSnapshotTitle, QStringLiteral("请先选择一个有效视图。"));
        return;
    }

    // The overlay is painted before the grab; no user input runs in between.
    render::tools::triggerAnnotationRenderForViewportIds({viewportId});
    // Flushing queued events lets the annotation render triggered just above reach the viewport
    // before the grab; without it the image could lack the overlay.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const QPixmap picture = center->grabSelectedDefaultViewportSnapshot();
    if (picture.isNull()) {
        qWarning().noquote() << "单机版截图抓取失败" << QStringLiteral("viewportId=%1").arg(viewportId);
        showLocalizedMessageDialog(&window, 2, kSnapshotTitle, QStringLiteral("当前视图截图失败。"));
        return;
    }

    // The proposed name carries the time to the second, e.g. 14:05:09 yields a name ending in
    // "-140509.png".
    const QString fileName = QStringLiteral("dicom-snapshot-%1.png")
                                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString proposal = QDir(snapshotFolder()).filePath(fileName);
    // An empty result means the dialog was cancelled, and the handler returns with no message. The
    // filter only offers PNG, but snapshotTarget still honours another writable suffix the user
    // types.
    const QString chosen = QFileDialog::getSaveFileName(&window, QString(), proposal, QStringLiteral("PNG (*.png)"));
    if (chosen.isEmpty()) return;

    const SnapshotTarget target = snapshotTarget(chosen);
    // A quality of -1 makes Qt use the format's default.
    if (!picture.save(target.path, target.format.constData(), -1)) {
        qWarning().noquote() << "单机版截图保存失败"
                             << QStringLiteral("path=%1 format=%2").arg(target.path, QString::fromLatin1(target.format));
        showLocalizedMessageDialog(&window, 2, kSnapshotTitle, QStringLiteral("截图保存失败。"));
        return;
    }
    qInfo().noquote() << "单机版截图已保存"
                      << QStringLiteral("path=%1 format=%2 size=%3x%4")
                             .arg(target.path, QString::fromLatin1(target.format))
                             .arg(picture.width())
                             .arg(picture.height());
    // The text has the form matched by the first pattern in localizedDialogMessage, which turns it
    // into dialog.message.screenshotSaved with the path as argument.
    showLocalizedMessageDialog(&window, 0, kSnapshotTitle, QStringLiteral("已保存截图：%1").arg(target.path));
}

void StandaloneAppController::handleVolume3DClicked()
{
    const std::optional<services::models::DisplaySet> displaySet = displaySetForVolumeViews();
    if (!displaySet || !isUsable(*displaySet)) {
        showLocalizedMessageDialog(&window, 0, QStringLiteral("3D 视图"), QStringLiteral("请先选择一个有效序列。"));
        return;
    }
    // The window is created on the first click and reused afterwards; each click reloads its texts
    // and the chosen series' images, then shows it and brings it to the front.
    if (volume3DWindow == nullptr) volume3DWindow = new Volume3DWindow(&window);
    volume3DWindow->refreshTexts();
    volume3DWindow->updateVolumeData(displaySet->seriesInstanceUid, displaySet->imageIds);
    volume3DWindow->show();
    volume3DWindow->raise();
    volume3DWindow->activateWindow();
    qInfo().noquote() << "单机版打开 3D 视图"
                      << QStringLiteral("seriesInstanceUid=%1 images=%2")
                             .arg(displaySet->seriesInstanceUid)
                             .arg(displaySet->imageIds.size());
}

} // namespace app::standalone::controllers
