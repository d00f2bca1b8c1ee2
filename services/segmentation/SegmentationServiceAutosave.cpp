// Autosave of a segmentation's labelmap file after each completed brush or eraser edit.
#include "services/segmentation/SegmentationService.h"

#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/segmentation/LabelmapAutosave.h"
#include "services/segmentation/SegmentationOwnerSeries.h"

#include <QDebug>

namespace services {

// Four checks run in order before scheduling: an empty id, a missing or empty volume labelmap, a
// segmentation with no owner series, and a read-only library. Only when all of them pass is the id
// handed to the autosave scheduler, along with three log texts.
void SegmentationService::requestAutosavePlaceholder(const SegmentationAutosavePlaceholderInput& input) const
{
    const QString& id = input.segmentationId;
    if (id.isEmpty()) return;
    qInfo() << "分割自动保存触发：准备保存当前 labelmap" << "segmentationId=" << id << "viewportId=" << input.viewportId
            << "toolName=" << input.toolName << "segmentIndex=" << input.segmentIndex;
    const render::tools::stateManagement::segmentation::VolumeLabelmapData* volume =
        render::tools::stateManagement::segmentation::SegmentationStateManager::instance().volumeLabelmapData(id);
    if (volume == nullptr || volume->scalarData.isEmpty()) {
        qInfo() << "分割自动保存跳过：当前分割没有可保存的 Volume labelmap" << "segmentationId=" << id;
        return;
    }
    // saveSegmentationMetadata also skips a segmentation that has no owner series, so a file
    // written here would have no metadata row to point at it.
    if (segmentationOwnerSeries().value(id).isEmpty()) {
        qInfo() << "分割自动保存跳过：当前分割没有所属序列" << "segmentationId=" << id;
        return;
    }
    if (libraryIsReadOnly()) {
        qInfo() << "分割自动保存跳过：影像库为只读，绘制的内容只保留在内存中" << "segmentationId=" << id;
        // The flag makes segmentationsWithUnstoredEdits report this segmentation, because the edit
        // now lives only in memory.
        markNotStored(id);
        return;
    }
    LabelmapAutosave::instance().schedule(
        id, {QStringLiteral("分割自动保存完成"), QStringLiteral("分割自动保存失败"), QStringLiteral("分割自动保存异常")});
}

void SegmentationService::setAutosaveFailureListener(
    std::function<void(const QString& segmentationId, const QString& path)> listener) const
{
    // The listener is moved into the shared autosave singleton, so one listener serves every
    // segmentation; a later call replaces it.
    LabelmapAutosave::instance().setFailureListener(std::move(listener));
}

} // namespace services
