/*
 * Maps each fixed dialog title and message sentence the controllers show to its "dialog.message."
 * translation key. Titles and messages sit in two constexpr arrays of literal/key pairs;
 * buildLiteralKeys merges them into one QHash, which dialogMessageLiteralKeys builds on its first
 * call and keeps in a function-local static. Lookup uses the whole text, so a sentence with
 * runtime parts such as a path or a count finds no entry here; localizedDialogMessage handles
 * those with its patterns before it consults this table.
 */
#include "app/controllers/StandaloneDialogMessageTable.h"

#include <iterator>

namespace app::standalone::controllers {

namespace {

// A UTF-8 dialog text and its ASCII key, both string literals with static storage.
struct LiteralKey {
    const char* literal;
    const char* key;
};

// Dialog titles. Since QHash::insert replaces, a literal listed in both arrays would take its key
// from kMessages, which is inserted second.
constexpr LiteralKey kTitles[] = {
    {"测量记录", "dialog.message.measurementRecord"},
    {"查看 DICOM 标签", "dialog.message.viewDicomTags"},
    {"本地笔记", "dialog.message.localNote"},
    {"3D 视图", "dialog.message.volume3dView"},
    {"截图", "dialog.message.screenshot"},
    {"导出序列", "dialog.message.exportSeries"},
    {"清理数据", "dialog.message.clearData"},
    {"快捷键", "dialog.message.shortcuts"},
    {"灰度翻转", "dialog.message.invert"},
    {"新建分割", "dialog.message.newSegmentation"},
    {"导入 NII 分割", "dialog.message.importNiiSegmentation"},
    {"AI 分割", "dialog.message.aiSegmentation"},
    {"应用分割", "dialog.message.applySegmentation"},
    {"新增标签", "dialog.message.addLabel"},
    {"选择标签", "dialog.message.selectLabel"},
    {"编辑分割", "dialog.message.editSegmentation"},
    {"编辑标签", "dialog.message.editLabel"},
    {"删除标签", "dialog.message.deleteLabel"},
    {"删除分割", "dialog.message.deleteSegmentation"},
    {"标签显隐", "dialog.message.labelVisibility"},
    {"导出 NII 分割", "dialog.message.exportNiiSegmentation"},
    {"分割 3D 视图", "dialog.message.segmentation3dView"},
    {"删除序列", "dialog.message.deleteSeries"},
    {"删除分组", "dialog.message.deleteGroup"},
    {"本地影像库", "dialog.message.localLibrary"},
    {"未保存的分割", "dialog.message.unsavedSegmentations"},
};

// Full message sentences. They are compared with the trimmed dialog text, so a literal with
// leading or trailing spaces would never match.
constexpr LiteralKey kMessages[] = {
    {"找不到测量记录所关联的图像。", "dialog.message.measurementImageNotFound"},
    {"当前仅支持普通 Stack 视图查看当前帧标签。", "dialog.message.dicomTagsStackOnly"},
    {"当前选中视图没有可查看的帧。", "dialog.message.noInspectableFrame"},
    {"当前帧没有可展示的 DICOM 标签。", "dialog.message.noDicomTagsForFrame"},
    {"笔记保存失败，请稍后重试。", "dialog.message.noteSaveFailed"},
    {"请先选择一个有效序列。", "dialog.message.selectValidSeriesFirst"},
    {"当前截图先支持预览模式视图。", "dialog.message.screenshotPreviewOnly"},
    {"请先选择一个有效视图。", "dialog.message.selectValidViewFirst"},
    {"当前视图截图失败。", "dialog.message.captureCurrentViewFailed"},
    {"截图保存失败。", "dialog.message.screenshotSaveFailed"},
    {"导出失败。", "dialog.message.exportFailed"},
    {"将清理所有单机版本地影像数据、数据库中的序列信息、测量标记、序列笔记、运行期分割状态，以及本地帧缓存和 AI "
     "分割临时输出。是否继续？",
     "dialog.message.clearDataConfirm"},
    {"数据库清理失败，已保留当前数据。", "dialog.message.databaseCleanupFailed"},
    {"数据已清空，但数据库文件未能重建，已删除的记录可能仍留在文件中。请关闭其他正在使用本地数据的程序后再清理一次。",
     "dialog.message.databaseScrubFailed"},
    {"清理失败。", "dialog.message.cleanupFailed"},
    {"快捷键存在冲突，请调整后再保存。", "dialog.message.shortcutConflict"},
    {"请先在当前视图加载一个序列。", "dialog.message.loadSeriesInCurrentViewFirst"},
    {"当前视图已经应用了一个分割。新建后会切换当前视图的活动分割，原分割数据仍会保留。是否继续？",
     "dialog.message.newSegmentationSwitchConfirm"},
    {"新建分割失败。", "dialog.message.createSegmentationFailed"},
    {"导入失败：未读取到有效 NIfTI 分割数据。", "dialog.message.importNoValidNiftiData"},
    {"导入失败。", "dialog.message.importFailed"},
    {"AI 分割服务未初始化。", "dialog.message.aiServiceNotInitialized"},
    {"请选择任务、模型模式和至少一个部位。", "dialog.message.aiSelectTaskModeAndPart"},
    {"当前模型尚未下载，请先到设置页下载。", "dialog.message.aiModelNotDownloaded"},
    {"未找到当前序列 DICOM 目录。请清空旧数据后用新版本重新导入。", "dialog.message.aiDicomDirectoryNotFound"},
    {"AI 分割失败。", "dialog.message.aiSegmentationFailed"},
    {"AI 分割已完成，但导入 NIfTI 失败。", "dialog.message.aiFinishedNiftiImportFailed"},
    {"AI 分割导入失败。", "dialog.message.aiSegmentationImportFailed"},
    {"请先在 MPR 中加载一个序列。", "dialog.message.loadSeriesInMprFirst"},
    {"未找到需要应用的分割。", "dialog.message.noSegmentationToApply"},
    {"当前视图已经应用了一个分割。继续后会切换为选中的分割，原分割数据仍会保留。是否继续？",
     "dialog.message.applySegmentationSwitchConfirm"},
    {"应用分割失败：分割与当前序列无法对齐。", "dialog.message.applySegmentationSeriesMismatch"},
    {"应用分割失败。", "dialog.message.applySegmentationFailed"},
    {"MPR 三视图已经应用了一个分割。继续后会切换为选中的分割，原分割数据仍会保留。是否继续？",
     "dialog.message.applyMprSegmentationSwitchConfirm"},
    {"应用分割失败：分割与当前 MPR 序列无法对齐。", "dialog.message.applyMprSegmentationSeriesMismatch"},
    {"新增标签失败。", "dialog.message.addLabelFailed"},
    {"选择标签失败。", "dialog.message.selectLabelFailed"},
    {"保存分割名称失败。", "dialog.message.saveSegmentationNameFailed"},
    {"保存标签名称失败。", "dialog.message.saveLabelNameFailed"},
    {"删除标签失败。", "dialog.message.deleteLabelFailed"},
    {"删除分割失败。", "dialog.message.deleteSegmentationFailed"},
    {"更新标签显隐失败。", "dialog.message.updateLabelVisibilityFailed"},
    {"未找到需要导出的分割。", "dialog.message.noSegmentationToExport"},
    {"导出失败：当前分割没有可导出的 labelmap 数据。", "dialog.message.exportNoLabelmapData"},
    {"未找到该分割对应的序列。", "dialog.message.segmentationSeriesNotFound"},
    {"未找到该分割对应的影像序列。", "dialog.message.segmentationImageSeriesNotFound"},
    {"当前分割没有可显示的 3D Surface。", "dialog.message.noSegmentation3dSurface"},
    {"分割 3D 数据准备失败。", "dialog.message.segmentation3dPrepareFailed"},
    {"显示失败。", "dialog.message.displayFailed"},
    {"操作失败，请稍后重试。", "dialog.message.operationFailedTryAgain"},
};

QHash<QString, QString> buildLiteralKeys()
{
    QHash<QString, QString> table;
    // Room for both arrays is reserved up front, so the hash does not grow during the fill.
    table.reserve(int(std::size(kTitles) + std::size(kMessages)));
    // Literals are decoded as UTF-8 because they hold Chinese text; the keys are plain ASCII, for
    // which Latin-1 is enough.
    for (const LiteralKey& entry : kTitles) table.insert(QString::fromUtf8(entry.literal), QString::fromLatin1(entry.key));
    for (const LiteralKey& entry : kMessages) table.insert(QString::fromUtf8(entry.literal), QString::fromLatin1(entry.key));
    return table;
}

} // namespace

const QHash<QString, QString>& dialogMessageLiteralKeys()
{
    // C++ initializes this static once, even if first calls race; later calls only return the
    // reference.
    static const QHash<QString, QString> table = buildLiteralKeys();
    return table;
}

} // namespace app::standalone::controllers
