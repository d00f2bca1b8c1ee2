// The DICOM tag dialog of the information tab: the data set of the frame shown in the selected
// grid cell is read and walked on a worker thread, then shown in a non-modal dialog.
#include "app/controllers/StandaloneAppController.h"

#include "app/controllers/StandaloneDialogMessages.h"
#include "app/controllers/StandaloneDicomTagItems.h"
#include "services/language/LanguageService.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/rightPanel/StandaloneDicomTagDialog.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace app::standalone::controllers {

namespace {

const QString kTitle = QStringLiteral("查看 DICOM 标签");

} // namespace

void StandaloneAppController::handleViewDicomTagsClicked()
{
    CenterViewPanel* center = window.centerViewPanel();
    if (mprMode || center == nullptr) {
        showLocalizedMessageDialog(&window, 0, kTitle, QStringLiteral("当前仅支持普通 Stack 视图查看当前帧标签。"));
        return;
    }
    QString imageId = center->getSelectedDefaultModeViewportCurrentImageId();
    if (imageId.isEmpty() && selectedDefaultViewportRow >= 1 && selectedDefaultViewportCol >= 1)
        imageId = center->getDefaultModeViewportCurrentImageId(selectedDefaultViewportRow, selectedDefaultViewportCol);
    if (imageId.isEmpty()) {
        showLocalizedMessageDialog(&window, 0, kTitle, QStringLiteral("当前选中视图没有可查看的帧。"));
        return;
    }

    // Reading a file that is not cached, and walking a large data set, stay off the GUI thread.
    // The watcher belongs to the window, so a result that arrives after it closed is dropped.
    const QString maxDepthText = services::LanguageService::instance().text(QStringLiteral("dialog.dicomTags.maxSequenceDepth"));
    auto* watcher = new QFutureWatcher<QList<StandaloneDicomTagItem>>(&window);
    connect(watcher, &QFutureWatcherBase::finished, &window, [this, watcher, imageId] {
        watcher->deleteLater();
        const QList<StandaloneDicomTagItem> items = watcher->result();
        if (items.isEmpty()) {
            qWarning().noquote() << "单机控制器DICOM标签为空" << "imageId=" << imageId;
            showLocalizedMessageDialog(&window, 0, kTitle, QStringLiteral("当前帧没有可展示的 DICOM 标签。"));
            return;
        }
        auto* dialog = new StandaloneDicomTagDialog(items, &window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
        qInfo().noquote() << "单机控制器打开DICOM标签" << "imageId=" << imageId << "rows=" << items.size();
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), &loadDicomTagItemsForImageId, imageId,
                                         maxDepthText));
}

} // namespace app::standalone::controllers
