// The 3D view of one segmentation: its labelmap bound to the series volume, contours
// rasterised where the labelmap is still empty, one surface per segment, shown in the 3D
// segmentation window that is made once and reused.
#include "app/controllers/StandaloneAppController.h"
#include "app/controllers/StandaloneDialogMessages.h"

#include "render/polymorphicSegmentation/SurfaceData.h"
#include "services/segmentation/SegmentationService.h"
#include "ui/common/SliceGeometryText.h"
#include "ui/rightPanel/StandaloneRightPanel.h"
#include "ui/volume3d/Segmentation3DWindow.h"

#include <QFuture>
#include <QtDebug>

#include <exception>

namespace app::standalone::controllers {

using services::models::DisplaySet;
using SurfaceList = QList<render::polymorphicSegmentation::surface::SurfaceData>;

namespace {

// Title used by every dialog in this file. It is stored as UTF-8 bytes and converted by title3D.
const char* const kTitle = "分割 3D 视图";

QString title3D()
{
    return QString::fromUtf8(kTitle);
}

} // namespace

void StandaloneAppController::handleShowSegmentation3DClicked(const QString& segmentationId)
{
    // An empty id is ignored without any message.
    if (segmentationId.isEmpty()) return;
    QString seriesId;
    // The series comes from the service's entry for this segmentation. An id that is not listed
    // ends in the not-found dialog below.
    for (const services::models::SegmentationListItem& item : services::SegmentationService::instance().segmentations()) {
        if (item.segmentationId == segmentationId) {
            seriesId = item.seriesId;
            break;
        }
    }
    if (seriesId.isEmpty()) {
        showLocalizedMessageDialog(&window, 2, title3D(), QStringLiteral("未找到该分割对应的序列。"));
        return;
    }
    const std::optional<DisplaySet> displaySet = findDisplaySetBySeriesId(studyDisplaySetGroups, seriesId);
    // A display set that is missing, or that isUsable rejects, is reported instead of being
    // prepared.
    if (!displaySet || !isUsable(*displaySet)) {
        showLocalizedMessageDialog(&window, 2, title3D(), QStringLiteral("未找到该分割对应的影像序列。"));
        return;
    }
    // Marks the entry as opening. Each path below ends in endSegmentation3DRequest, which clears
    // the mark.
    if (StandaloneRightPanel* right = window.rightPanel()) right->updateOpeningSegmentation3D(segmentationId);
    qInfo().noquote() << "单机控制器分割 3D 视图开始" << "segmentationId=" << segmentationId
                      << "seriesId=" << displaySet->seriesInstanceUid;

    services::SegmentationService::PrepareSegmentationVolumeInput input;
    input.segmentationId = segmentationId;
    input.seriesId = displaySet->seriesInstanceUid;
    input.volumeId = volumeIdForSeries(displaySet->seriesInstanceUid);
    input.imageIds = displaySet->imageIds;
    // Copied so the continuations own their display set after this function returns.
    const DisplaySet kept = *displaySet;
    services::SegmentationService::instance()
        .prepareSegmentationVolumeData(input)
        .then(&window,
              [this, segmentationId, kept](bool prepared) {
                  if (!prepared) {
                      endSegmentation3DRequest(segmentationId, 2, QStringLiteral("分割 3D 数据准备失败。"));
                      return;
                  }
                  // A labelmap that already holds non-zero voxels goes straight to surface
                  // computation. Otherwise, contours are rasterised into it first.
                  if (services::SegmentationService::instance().hasNonZeroVolumeLabelmapData(segmentationId)) {
                      startSegmentation3DSurfaces(segmentationId, kept);
                  } else {
                      startSegmentation3DContours(segmentationId, kept);
                  }
              })
        .onFailed(&window,
                  [this, segmentationId](const std::exception& error) {
                      // A slice geometry refusal clears the mark with kind -1, which shows no
                      // generic dialog, and then shows the geometry dialog instead.
                      if (const auto refused = ::ui::sliceGeometryProblemOf(error)) {
                          endSegmentation3DRequest(segmentationId, -1, QString());
                          qInfo().noquote() << "单机控制器分割 3D 视图结束" << "segmentationId=" << segmentationId
                                            << "reason=" << QString::fromUtf8(error.what());
                          showSliceGeometryDialog(&window, title3D(), *refused);
                          return;
                      }
                      endSegmentation3DRequest(segmentationId, 2, QString::fromUtf8(error.what()));
                  })
        .onFailed(&window, [this, segmentationId] {
            endSegmentation3DRequest(segmentationId, 2, QStringLiteral("显示失败。"));
        });
}

void StandaloneAppController::startSegmentation3DContours(const QString& segmentationId, const DisplaySet& displaySet)
{
    services::SegmentationService::instance()
        .convertContourToLabelmap(segmentationId)
        .then(&window,
              [this, segmentationId, displaySet](bool converted) {
                  qInfo().noquote() << "单机控制器分割 3D 轮廓转换完成" << "segmentationId=" << segmentationId
                                    << "converted=" << converted;
                  // Surfaces are computed even when converted is false. An empty surface list is
                  // reported by showSegmentation3DSurfaces.
                  startSegmentation3DSurfaces(segmentationId, displaySet);
              })
        .onFailed(&window,
                  [this, segmentationId](const std::exception& error) {
                      endSegmentation3DRequest(segmentationId, 2, QString::fromUtf8(error.what()));
                  })
        .onFailed(&window, [this, segmentationId] {
            endSegmentation3DRequest(segmentationId, 2, QStringLiteral("显示失败。"));
        });
}

void StandaloneAppController::startSegmentation3DSurfaces(const QString& segmentationId, const DisplaySet& displaySet)
{
    services::SegmentationService::instance()
        .computeSurfaceData(segmentationId)
        .then(&window,
              [this, segmentationId, displaySet](const SurfaceList& surfaces) {
                  showSegmentation3DSurfaces(segmentationId, displaySet, surfaces);
              })
        .onFailed(&window,
                  [this, segmentationId](const std::exception& error) {
                      endSegmentation3DRequest(segmentationId, 2, QString::fromUtf8(error.what()));
                  })
        .onFailed(&window, [this, segmentationId] {
            endSegmentation3DRequest(segmentationId, 2, QStringLiteral("显示失败。"));
        });
}

void StandaloneAppController::showSegmentation3DSurfaces(const QString& segmentationId, const DisplaySet& displaySet,
                                                         const SurfaceList& surfaces)
{
    // No surfaces means nothing to show, so the window is neither created nor opened.
    if (surfaces.isEmpty()) {
        endSegmentation3DRequest(segmentationId, 0, QStringLiteral("当前分割没有可显示的 3D Surface。"));
        return;
    }
    // The window is created on first use, parented to the main window. Later requests refill and
    // raise the same window.
    if (segmentation3DWindow == nullptr) segmentation3DWindow = new Segmentation3DWindow(&window);
    segmentation3DWindow->refreshTexts();
    segmentation3DWindow->updateSegmentationSurfaceData(displaySet.seriesInstanceUid, displaySet.imageIds,
                                                        segmentationId, surfaces);
    segmentation3DWindow->show();
    segmentation3DWindow->raise();
    segmentation3DWindow->activateWindow();
    qInfo().noquote() << "单机控制器分割 3D 视图已显示" << "segmentationId=" << segmentationId
                      << "surfaceCount=" << surfaces.size();
    // Kind -1 clears the opening mark without a dialog, because showing the window is the outcome.
    endSegmentation3DRequest(segmentationId, -1, QString());
}

void StandaloneAppController::endSegmentation3DRequest(const QString& segmentationId, int iconKind,
                                                       const QString& message)
{
    // The mark goes first, so the tab no longer shows the request as running behind the notice.
    if (StandaloneRightPanel* right = window.rightPanel()) right->updateOpeningSegmentation3D(QString());
    // A negative kind only clears the mark: nothing is logged and no dialog is shown.
    if (iconKind < 0) return;
    qInfo().noquote() << "单机控制器分割 3D 视图结束" << "segmentationId=" << segmentationId
                      << "message=" << message;
    showLocalizedMessageDialog(&window, iconKind, title3D(), message);
}

} // namespace app::standalone::controllers
