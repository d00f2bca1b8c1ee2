#include "services/language/LanguageService.h"
#include "services/language/TextTable.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <array>

namespace {

using services::TextTableRow;

const QList<TextTableRow>& table()
{
    return services::buildTextTable();
}

QString family(const QString& key)
{
    return key.section('.', 0, 0);
}

QList<int> placeholderNumbers(const QString& text)
{
    static const QRegularExpression placeholder(QStringLiteral("%(\\d{1,2})"));
    QList<int> numbers;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        numbers.append(it.next().captured(1).toInt());
    }
    return numbers;
}

TEST(LanguageServiceTextTableTest, HasDistinctWellFormedKeys)
{
    ASSERT_EQ(table().size(), 357);
    QSet<QString> keys;
    static const QRegularExpression segment(QStringLiteral("^[a-z][A-Za-z0-9]*$"));
    static const QRegularExpression toolName(QStringLiteral("^[A-Z][A-Za-z0-9]*$"));
    for (const TextTableRow& row : table()) {
        EXPECT_FALSE(keys.contains(row.key)) << row.key.toStdString();
        keys.insert(row.key);
        const QStringList segments = row.key.split('.');
        EXPECT_GE(segments.size(), 2) << row.key.toStdString();
        EXPECT_LE(segments.size(), 5) << row.key.toStdString();
        for (qsizetype i = 0; i < segments.size(); ++i) {
            const bool toolNameSegment = i == 1 && segments.first() == QLatin1String("toolName");
            EXPECT_TRUE((toolNameSegment ? toolName : segment).match(segments.at(i)).hasMatch())
                << row.key.toStdString();
        }
    }
}

TEST(LanguageServiceTextTableTest, FamiliesHaveTheirRowCountsInRunOrder)
{
    QMap<QString, int> counts;
    for (const TextTableRow& row : table()) {
        ++counts[family(row.key)];
    }
    const QMap<QString, int> expected = {
        {"top", 20},    {"tool", 14},        {"toolName", 8},       {"left", 21},    {"right", 54},
        {"window", 2},  {"volume3d", 5},     {"segmentation3d", 19}, {"segmentation", 2},
        {"common", 1},  {"toast", 1},        {"dialog", 121},       {"settings", 89},
    };
    EXPECT_EQ(counts, expected);

    // Runs of consecutive rows, named by family or by the group that forms its own run.
    QList<QPair<QString, int>> runs;
    for (const TextTableRow& row : table()) {
        QString run = family(row.key);
        if (row.key.startsWith("right.") || row.key.startsWith("dialog.")) {
            run = row.key.section('.', 0, 1);
        }
        if (row.key.startsWith("dialog.exportSeries.") || row.key.startsWith("dialog.nifti")) {
            run = row.key.section('.', 0, 2);
        }
        if (row.key == QLatin1String("dialog.dicomTags.maxSequenceDepth")) {
            run = row.key;
        }
        if (runs.isEmpty() || runs.last().first != run) {
            runs.append({run, 0});
        }
        ++runs.last().second;
    }
    const QList<QPair<QString, int>> expectedRuns = {
        {"top", 20},
        {"tool", 14},
        {"left", 21},
        {"right.measurement", 9},
        {"right.tabs", 3},
        {"right.segmentation", 28},
        {"window", 2},
        {"volume3d", 5},
        {"segmentation3d", 19},
        {"common", 1},
        {"toast", 1},
        {"dialog.segmentation", 1},
        {"segmentation", 2},
        {"right.info", 14},
        {"dialog.dicomTags", 4},
        {"dialog.importDicom", 6},
        {"dialog.common", 5},
        {"dialog.message", 79},
        {"dialog.dicomTags.maxSequenceDepth", 1},
        {"dialog.exportSeries.error", 13},
        {"dialog.niftiExport.error", 5},
        {"dialog.niftiImport.error", 7},
        {"settings", 89},
        {"toolName", 8},
    };
    EXPECT_EQ(runs, expectedRuns);
}

TEST(LanguageServiceTextTableTest, EveryLanguageCellIsNonEmptyPlainText)
{
    for (const TextTableRow& row : table()) {
        for (int column = 1; column <= 9; ++column) {
            const QString& cell = row.column(column);
            SCOPED_TRACE(row.key.toStdString() + " column " + std::to_string(column));
            EXPECT_FALSE(cell.isEmpty());
            EXPECT_EQ(cell, cell.trimmed());
            for (const QChar forbidden : {QChar('\n'), QChar('\r'), QChar('\t'), QChar('"'), QChar('|')}) {
                EXPECT_FALSE(cell.contains(forbidden)) << cell.toStdString();
            }
        }
    }
}

struct PlaceholderRow {
    const char* key;
    int count;
    const char* zhHans;
    const char* en;
};

const PlaceholderRow kPlaceholderRows[] = {
    {"top.shortcutTooltip", 2, "%1：%2", "%1: %2"},
    {"left.count.studySeriesImages", 3, "%1 研究 / %2 序列 / %3 图像", "%1 studies / %2 series / %3 images"},
    {"left.count.seriesImages", 2, "%1 序列 / %2 图像", "%1 series / %2 images"},
    {"left.count.images", 1, "%1 图像", "%1 images"},
    {"left.cache.progress", 1, "缓存中 %1%", "Caching %1%"},
    {"right.segmentation.labelCount", 1, "%1 个标签", "%1 labels"},
    {"right.segmentation.expandAllLabels", 1, "展开全部 %1 个标签", "Expand all %1 labels"},
    {"segmentation3d.detailsWithCount", 1, "分割详情  %1 个标签", "Details  %1 labels"},
    {"segmentation3d.labelFallback", 1, "标签 #%1", "Label #%1"},
    {"segmentation.naming.segmentation", 1, "分割 %1", "Segmentation %1"},
    {"segmentation.naming.segment", 1, "标签 %1", "Label %1"},
    {"dialog.message.screenshotSaved", 1, "已保存截图：%1", "Screenshot saved: %1"},
    {"dialog.message.dicomFilesExported", 2, "已导出 %1 个 DICOM 文件：%2", "Exported %1 DICOM files: %2"},
    {"dialog.message.cleanupPartial", 1, "清理完成，但有 %1 个本地文件未能删除。", "Cleanup completed, but %1 local files could not be deleted."},
    {"dialog.message.deleteSeriesConfirmWithImpact", 1, "该序列包含 %1。继续删除会同时移除关联的本地数据。是否继续？", "This series contains %1. Continuing will also remove the associated local data. Continue?"},
    {"dialog.message.deleteGroupConfirmWithImpact", 2, "该分组包含 %1 个序列，并关联 %2。继续删除会同时移除关联的本地数据。是否继续？", "This group contains %1 series and is associated with %2. Continuing will also remove the associated local data. Continue?"},
    {"dialog.message.exportedPath", 1, "已导出：%1", "Exported: %1"},
    {"dialog.exportSeries.error.readDicomFileFailed", 1, "读取 DICOM 文件失败：%1", "Failed to read DICOM file: %1"},
    {"dialog.exportSeries.error.compressDicomFileFailed", 1, "压缩 DICOM 文件失败：%1", "Failed to compress DICOM file: %1"},
    {"dialog.exportSeries.error.createZipFileFailed", 1, "无法创建 ZIP 文件：%1", "Could not create ZIP file: %1"},
    {"dialog.exportSeries.error.saveZipFileFailed", 1, "保存 ZIP 文件失败：%1", "Failed to save ZIP file: %1"},
    {"settings.ai.packageCount", 1, "%1 个模型", "%1 models"},
    {"settings.ai.labelCount", 1, "%1 类", "%1 classes"},
    {"settings.storage.summary", 6, "当前共 %1 个检查 / %2 个序列 / %3 条实例 / %4 条标记，本地文件 %5 个，文件大小 %6。", "Currently %1 studies / %2 series / %3 instances / %4 markers, %5 local files, total size %6."},
};

TEST(LanguageServiceTextTableTest, PlaceholdersAreTheSameInEveryLanguageOfTheirRows)
{
    QMap<QString, const PlaceholderRow*> expected;
    for (const PlaceholderRow& row : kPlaceholderRows) {
        expected.insert(QString::fromUtf8(row.key), &row);
    }
    ASSERT_EQ(expected.size(), 24);

    QSet<QString> seen;
    for (const TextTableRow& row : table()) {
        const auto it = expected.constFind(row.key);
        QList<int> numbering;
        if (it != expected.constEnd()) {
            seen.insert(row.key);
            for (int n = 1; n <= (*it)->count; ++n) {
                numbering.append(n);
            }
            EXPECT_EQ(row.zhHans, QString::fromUtf8((*it)->zhHans));
            EXPECT_EQ(row.en, QString::fromUtf8((*it)->en));
        }
        for (int column = 1; column <= 9; ++column) {
            EXPECT_EQ(placeholderNumbers(row.column(column)), numbering)
                << row.key.toStdString() << " column " << column;
        }
    }
    EXPECT_EQ(seen.size(), 24);
}

TEST(LanguageServiceTextTableTest, DetailsWithCountKeepsTwoSpacesEverywhere)
{
    for (const TextTableRow& row : table()) {
        if (row.key == QLatin1String("segmentation3d.detailsWithCount")) {
            for (int column = 1; column <= 9; ++column) {
                EXPECT_TRUE(row.column(column).contains(QStringLiteral("  ")))
                    << row.column(column).toStdString();
            }
            return;
        }
    }
    FAIL() << "row missing";
}

// Rows whose nine texts are fixed elsewhere in the interface.
const std::array<const char*, 10> kFullRows[] = {
    {"common.loading", "加载中", "Loading", "読み込み中", "載入中", "Cargando", "Chargement", "Lädt", "Carregando", "로드 중"},
    {"dialog.common.operationFailed", "操作失败", "Operation failed", "操作に失敗しました", "操作失敗", "Error de operación", "Échec de l'opération", "Vorgang fehlgeschlagen", "Falha na operação", "작업 실패"},
    {"left.search.placeholder", "搜索研究或序列", "Search studies or series", "検査またはシリーズを検索", "搜尋研究或序列", "Buscar estudios o series", "Rechercher études ou séries", "Studien oder Serien suchen", "Pesquisar estudos ou séries", "검사 또는 시리즈 검색"},
    {"right.info.seriesName", "序列名称", "Name", "名称", "序列名稱", "Nombre", "Nom", "Name", "Nome", "이름"},
    {"segmentation.naming.segment", "标签 %1", "Label %1", "ラベル %1", "標籤 %1", "Etiqueta %1", "Libellé %1", "Label %1", "Rótulo %1", "라벨 %1"},
    {"segmentation3d.title", "分割 3D 视图", "Segmentation 3D View", "セグメンテーション3Dビュー", "分割 3D 視圖", "Vista 3D de segmentación", "Vue 3D de segmentation", "3D-Ansicht der Segmentierung", "Vista 3D da segmentação", "분할 3D 보기"},
    {"settings.general.language.option.auto", "跟随系统", "Follow system", "システムに従う", "跟隨系統", "Seguir sistema", "Suivre le système", "Systemsprache", "Seguir sistema", "시스템 설정 따르기"},
    {"toast.close", "关闭提示", "Close notification", "通知を閉じる", "關閉提示", "Cerrar aviso", "Fermer la notification", "Hinweis schließen", "Fechar aviso", "알림 닫기"},
    {"tool.length", "长度", "Length", "長さ", "長度", "Longitud", "Longueur", "Länge", "Comprimento", "길이"},
    {"toolName.Length", "长度", "Length", "長さ", "長度", "Longitud", "Longueur", "Länge", "Comprimento", "길이"},
    {"top.leftPanel", "左栏", "Left", "左", "左欄", "Izq", "Gche", "Links", "Esq", "왼쪽"},
    {"volume3d.status.loadFailed", "3D Volume 加载失败", "Failed to load 3D volume", "3D Volumeの読込に失敗", "3D Volume 載入失敗", "Error al cargar el volumen 3D", "Échec du chargement du volume 3D", "3D-Volume konnte nicht geladen werden", "Falha ao carregar o volume 3D", "3D 볼륨 로드 실패"},
    {"window.volume3d.title", "3D 视图", "3D View", "3Dビュー", "3D 視圖", "Vista 3D", "Vue 3D", "3D-Ansicht", "Vista 3D", "3D 보기"},
    {"right.tabs.info", "信息", "Info", "情報", "資訊", "Info", "Infos", "Info", "Info", "정보"},
    {"right.tabs.measurements", "测量", "Measure", "計測", "測量", "Medir", "Mesure", "Messen", "Medir", "측정"},
    {"right.tabs.segmentation", "分割", "Segment", "分割", "分割", "Segm.", "Segm.", "Segment", "Segm.", "분할"},
};

TEST(LanguageServiceTextTableTest, RowsGivenInAllLanguagesMatch)
{
    QMap<QString, const TextTableRow*> byKey;
    for (const TextTableRow& row : table()) {
        byKey.insert(row.key, &row);
    }
    for (const auto& expected : kFullRows) {
        const TextTableRow* row = byKey.value(QString::fromUtf8(expected[0]));
        ASSERT_NE(row, nullptr) << expected[0];
        for (int column = 1; column <= 9; ++column) {
            EXPECT_EQ(row->column(column), QString::fromUtf8(expected[column])) << expected[0] << " column " << column;
        }
    }
    // The measurement list names a Length record with the strip's caption.
    for (int column = 1; column <= 9; ++column) {
        EXPECT_EQ(byKey.value("toolName.Length")->column(column), byKey.value("tool.length")->column(column));
    }
}

// The controller maps its Simplified Chinese dialog literals to keys by exact text.
const std::pair<const char*, const char*> kControllerMessages[] = {
    {"dialog.message.measurementRecord", "测量记录"},
    {"dialog.message.viewDicomTags", "查看 DICOM 标签"},
    {"dialog.message.localNote", "本地笔记"},
    {"dialog.message.volume3dView", "3D 视图"},
    {"dialog.message.screenshot", "截图"},
    {"dialog.message.exportSeries", "导出序列"},
    {"dialog.message.clearData", "清理数据"},
    {"dialog.message.shortcuts", "快捷键"},
    {"dialog.message.invert", "灰度翻转"},
    {"dialog.message.newSegmentation", "新建分割"},
    {"dialog.message.importNiiSegmentation", "导入 NII 分割"},
    {"dialog.message.aiSegmentation", "AI 分割"},
    {"dialog.message.applySegmentation", "应用分割"},
    {"dialog.message.addLabel", "新增标签"},
    {"dialog.message.selectLabel", "选择标签"},
    {"dialog.message.editSegmentation", "编辑分割"},
    {"dialog.message.editLabel", "编辑标签"},
    {"dialog.message.deleteLabel", "删除标签"},
    {"dialog.message.deleteSegmentation", "删除分割"},
    {"dialog.message.labelVisibility", "标签显隐"},
    {"dialog.message.exportNiiSegmentation", "导出 NII 分割"},
    {"dialog.message.segmentation3dView", "分割 3D 视图"},
    {"dialog.message.deleteSeries", "删除序列"},
    {"dialog.message.deleteGroup", "删除分组"},
    {"dialog.message.measurementImageNotFound", "找不到测量记录所关联的图像。"},
    {"dialog.message.dicomTagsStackOnly", "当前仅支持普通 Stack 视图查看当前帧标签。"},
    {"dialog.message.noInspectableFrame", "当前选中视图没有可查看的帧。"},
    {"dialog.message.noDicomTagsForFrame", "当前帧没有可展示的 DICOM 标签。"},
    {"dialog.message.noteSaveFailed", "笔记保存失败，请稍后重试。"},
    {"dialog.message.selectValidSeriesFirst", "请先选择一个有效序列。"},
    {"dialog.message.screenshotPreviewOnly", "当前截图先支持预览模式视图。"},
    {"dialog.message.selectValidViewFirst", "请先选择一个有效视图。"},
    {"dialog.message.captureCurrentViewFailed", "当前视图截图失败。"},
    {"dialog.message.screenshotSaveFailed", "截图保存失败。"},
    {"dialog.message.screenshotSaved", "已保存截图：%1"},
    {"dialog.message.dicomFilesExported", "已导出 %1 个 DICOM 文件：%2"},
    {"dialog.message.exportFailed", "导出失败。"},
    {"dialog.message.clearDataConfirm", "将清理所有单机版本地影像数据、数据库中的序列信息、测量标记、序列笔记、运行期分割状态，以及本地帧缓存和 AI 分割临时输出。是否继续？"},
    {"dialog.message.databaseCleanupFailed", "数据库清理失败，已保留当前数据。"},
    {"dialog.message.cleanupPartial", "清理完成，但有 %1 个本地文件未能删除。"},
    {"dialog.message.cleanupFailed", "清理失败。"},
    {"dialog.message.shortcutConflict", "快捷键存在冲突，请调整后再保存。"},
    {"dialog.message.deleteSeriesConfirmWithImpact", "该序列包含 %1。继续删除会同时移除关联的本地数据。是否继续？"},
    {"dialog.message.deleteGroupConfirmWithImpact", "该分组包含 %1 个序列，并关联 %2。继续删除会同时移除关联的本地数据。是否继续？"},
    {"dialog.message.loadSeriesInCurrentViewFirst", "请先在当前视图加载一个序列。"},
    {"dialog.message.newSegmentationSwitchConfirm", "当前视图已经应用了一个分割。新建后会切换当前视图的活动分割，原分割数据仍会保留。是否继续？"},
    {"dialog.message.createSegmentationFailed", "新建分割失败。"},
    {"dialog.message.importNoValidNiftiData", "导入失败：未读取到有效 NIfTI 分割数据。"},
    {"dialog.message.importFailed", "导入失败。"},
    {"dialog.message.aiServiceNotInitialized", "AI 分割服务未初始化。"},
    {"dialog.message.aiSelectTaskModeAndPart", "请选择任务、模型模式和至少一个部位。"},
    {"dialog.message.aiModelNotDownloaded", "当前模型尚未下载，请先到设置页下载。"},
    {"dialog.message.aiDicomDirectoryNotFound", "未找到当前序列 DICOM 目录。请清空旧数据后用新版本重新导入。"},
    {"dialog.message.aiSegmentationFailed", "AI 分割失败。"},
    {"dialog.message.aiFinishedNiftiImportFailed", "AI 分割已完成，但导入 NIfTI 失败。"},
    {"dialog.message.aiSegmentationImportFailed", "AI 分割导入失败。"},
    {"dialog.message.loadSeriesInMprFirst", "请先在 MPR 中加载一个序列。"},
    {"dialog.message.noSegmentationToApply", "未找到需要应用的分割。"},
    {"dialog.message.applySegmentationSwitchConfirm", "当前视图已经应用了一个分割。继续后会切换为选中的分割，原分割数据仍会保留。是否继续？"},
    {"dialog.message.applySegmentationSeriesMismatch", "应用分割失败：分割与当前序列无法对齐。"},
    {"dialog.message.applySegmentationFailed", "应用分割失败。"},
    {"dialog.message.applyMprSegmentationSwitchConfirm", "MPR 三视图已经应用了一个分割。继续后会切换为选中的分割，原分割数据仍会保留。是否继续？"},
    {"dialog.message.applyMprSegmentationSeriesMismatch", "应用分割失败：分割与当前 MPR 序列无法对齐。"},
    {"dialog.message.addLabelFailed", "新增标签失败。"},
    {"dialog.message.selectLabelFailed", "选择标签失败。"},
    {"dialog.message.saveSegmentationNameFailed", "保存分割名称失败。"},
    {"dialog.message.saveLabelNameFailed", "保存标签名称失败。"},
    {"dialog.message.deleteLabelFailed", "删除标签失败。"},
    {"dialog.message.deleteSegmentationFailed", "删除分割失败。"},
    {"dialog.message.updateLabelVisibilityFailed", "更新标签显隐失败。"},
    {"dialog.message.noSegmentationToExport", "未找到需要导出的分割。"},
    {"dialog.message.exportNoLabelmapData", "导出失败：当前分割没有可导出的 labelmap 数据。"},
    {"dialog.message.exportedPath", "已导出：%1"},
    {"dialog.message.segmentationSeriesNotFound", "未找到该分割对应的序列。"},
    {"dialog.message.segmentationImageSeriesNotFound", "未找到该分割对应的影像序列。"},
    {"dialog.message.noSegmentation3dSurface", "当前分割没有可显示的 3D Surface。"},
    {"dialog.message.segmentation3dPrepareFailed", "分割 3D 数据准备失败。"},
    {"dialog.message.displayFailed", "显示失败。"},
    {"dialog.message.operationFailedTryAgain", "操作失败，请稍后重试。"},
};

TEST(LanguageServiceTextTableTest, DialogMessagesEqualTheControllerLiterals)
{
    QMap<QString, QString> messages;
    for (const TextTableRow& row : table()) {
        if (row.key.startsWith("dialog.message.")) {
            messages.insert(row.key, row.zhHans);
        }
    }
    ASSERT_EQ(messages.size(), 79);
    for (const auto& [key, literal] : kControllerMessages) {
        EXPECT_EQ(messages.value(QString::fromUtf8(key)), QString::fromUtf8(literal)) << key;
    }
}

TEST(LanguageServiceTextTableTest, ToolNameKeysFormedAtRunTime)
{
    services::LanguageService& service = services::LanguageService::instance();
    const QString saved = service.configuredLanguage();
    service.applyConfiguredLanguage("en");
    const QString unknown = QStringLiteral("toolName.%1").arg("SplineContourSegmentationTool");
    EXPECT_EQ(service.text(unknown), unknown);
    EXPECT_EQ(service.text(QStringLiteral("toolName.%1").arg("ArrowAnnotate")), service.text("tool.arrowAnnotation"));
    service.applyConfiguredLanguage(saved);
}

} // namespace
