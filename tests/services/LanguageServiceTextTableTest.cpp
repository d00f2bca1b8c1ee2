/*
 * Checks the text table returned by buildTextTable: unique, well-formed keys; the row count of
 * each key family and the order in which runs of rows appear; and single-line, non-empty text
 * without quote marks or pipes in each of the nine language cells. It also checks that placeholder
 * numbering agrees across languages, and that certain rows match texts fixed elsewhere. Those are
 * full nine-language rows, stated Simplified Chinese and English texts, and the Chinese dialog
 * literals the controller matches by exact text. The expected data sits in constant arrays; most
 * tests build a key-to-row map from the table and look the expected keys up. The last test goes
 * through the language service to check toolName keys formed at run time.
 */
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

// Every test reads the table through this helper.
const QList<TextTableRow>& table()
{
    return services::buildTextTable();
}

QString family(const QString& key)
{
    // Keeps the text before the first dot: "dialog.message.exportFailed" gives "dialog", and a key
    // without a dot comes back whole.
    return key.section('.', 0, 0);
}

QList<int> placeholderNumbers(const QString& text)
{
    // Static, so the pattern is built once. It matches '%' followed by one or two digits; "%123"
    // yields 12, and a '%' not followed by a digit (as in "Caching %1%") is no match.
    static const QRegularExpression placeholder(QStringLiteral("%(\\d{1,2})"));
    QList<int> numbers;
    // globalMatch walks left to right, so the list keeps the order of appearance and any repeats.
    // For example, "%1 / %2" gives [1, 2] and "%2 %1" gives [2, 1].
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        numbers.append(it.next().captured(1).toInt());
    }
    return numbers;
}

TEST(LanguageServiceTextTableTest, HasDistinctWellFormedKeys)
{
    // The family counts checked in the next test add up to this total:
    // 20+14+8+28+59+2+12+7+20+2+1+1+159+100 = 433.
    ASSERT_EQ(table().size(), 433);
    QSet<QString> keys;
    // A key segment starts with a lower-case ASCII letter and continues with ASCII letters and
    // digits, for example "leftPanel".
    static const QRegularExpression segment(QStringLiteral("^[a-z][A-Za-z0-9]*$"));
    // The second segment of a toolName key starts with an upper-case letter instead, for example
    // "Length" in "toolName.Length".
    static const QRegularExpression toolName(QStringLiteral("^[A-Z][A-Za-z0-9]*$"));
    for (const TextTableRow& row : table()) {
        // Each key is checked before it is inserted, so a duplicate is reported at its second
        // occurrence.
        EXPECT_FALSE(keys.contains(row.key)) << row.key.toStdString();
        keys.insert(row.key);
        // An empty segment, for instance from a doubled or trailing dot, becomes an empty string
        // that fails the segment pattern below.
        const QStringList segments = row.key.split('.');
        EXPECT_GE(segments.size(), 2) << row.key.toStdString();
        EXPECT_LE(segments.size(), 5) << row.key.toStdString();
        for (qsizetype i = 0; i < segments.size(); ++i) {
            // Only index 1 of a toolName key takes the upper-case pattern; its other segments
            // follow the lower-case rule.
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
        // QMap's operator[] inserts 0 for a family not yet seen, so the first row of a family
        // counts as 1.
        ++counts[family(row.key)];
    }
    // QMap compares equal only with the same keys and values, so a new family or a row moved
    // between families fails the check.
    const QMap<QString, int> expected = {
        {"top", 20},    {"tool", 14},        {"toolName", 8},       {"left", 28},    {"right", 59},
        {"window", 2},  {"volume3d", 12},     {"viewport", 7},       {"segmentation3d", 20}, {"segmentation", 2},
        {"common", 1},  {"toast", 1},        {"dialog", 159},       {"settings", 100},
    };
    EXPECT_EQ(counts, expected);

    // Runs of consecutive rows, named by family or by the group that forms its own run.
    QList<QPair<QString, int>> runs;
    // Each run is named by family, except that right.* and dialog.* rows are split by their second
    // segment.
    for (const TextTableRow& row : table()) {
        QString run = family(row.key);
        if (row.key.startsWith("right.") || row.key.startsWith("dialog.")) {
            run = row.key.section('.', 0, 1);
        }
        // This check comes after the one above, so it overrides it: dialog.exportSeries.error.*
        // and dialog.nifti*.error.* rows are named by their first three segments.
        if (row.key.startsWith("dialog.exportSeries.") || row.key.startsWith("dialog.nifti")) {
            run = row.key.section('.', 0, 2);
        }
        // This single row gets its own name, so the expected list shows it as a one-row run by key
        // rather than as a second dialog.dicomTags run.
        if (row.key == QLatin1String("dialog.dicomTags.maxSequenceDepth")) {
            run = row.key;
        }
        // A new run starts whenever the name differs from the previous row's, so a family split
        // across the table appears more than once. The right runs add up to 11+3+31+14 = 59, as in
        // the family counts.
        if (runs.isEmpty() || runs.last().first != run) {
            runs.append({run, 0});
        }
        ++runs.last().second;
    }
    // The dialog runs add up to 1+5+4+12+3+2+5+2+96+1+13+6+9 = 159. The toolName rows sit at the
    // very end of the table, although their family is listed third in the counts.
    const QList<QPair<QString, int>> expectedRuns = {
        {"top", 20},
        {"tool", 14},
        {"left", 28},
        {"right.measurement", 11},
        {"right.tabs", 3},
        {"right.segmentation", 31},
        {"window", 2},
        {"volume3d", 12},
        {"viewport", 7},
        {"segmentation3d", 20},
        {"common", 1},
        {"toast", 1},
        {"dialog.measurement", 1},
        {"dialog.segmentation", 5},
        {"segmentation", 2},
        {"right.info", 14},
        {"dialog.dicomTags", 4},
        {"dialog.importDicom", 12},
        {"dialog.deleteSeries", 3},
        {"dialog.deleteGroup", 2},
        {"dialog.common", 5},
        {"dialog.unsavedSegmentations", 2},
        {"dialog.message", 96},
        {"dialog.dicomTags.maxSequenceDepth", 1},
        {"dialog.exportSeries.error", 13},
        {"dialog.niftiExport.error", 6},
        {"dialog.niftiImport.error", 9},
        {"settings", 100},
        {"toolName", 8},
    };
    EXPECT_EQ(runs, expectedRuns);
}

TEST(LanguageServiceTextTableTest, EveryLanguageCellIsNonEmptyPlainText)
{
    for (const TextTableRow& row : table()) {
        // Columns 1 to 9 hold the languages in the order of the option list after "auto": zh-Hans,
        // en, ja, zh-Hant, es, fr, de, pt, ko. The top.leftPanel row in kFullRows shows this order
        // cell by cell.
        for (int column = 1; column <= 9; ++column) {
            const QString& cell = row.column(column);
            SCOPED_TRACE(row.key.toStdString() + " column " + std::to_string(column));
            EXPECT_FALSE(cell.isEmpty());
            // Comparing with trimmed() rejects leading or trailing whitespace in any cell.
            EXPECT_EQ(cell, cell.trimmed());
            // The forbidden characters are line breaks, tab, the ASCII double quote, the pipe, the
            // curly double quotes U+201C and U+201D, the guillemets U+00AB and U+00BB, and the CJK
            // corner brackets U+300C and U+300D. The ASCII apostrophe stays allowed, as in the
            // French "Échec de l'opération".
            for (const QChar forbidden : {QChar('\n'), QChar('\r'), QChar('\t'), QChar('"'), QChar('|'), QChar(0x201C),
                                           QChar(0x201D), QChar(0x00AB), QChar(0x00BB), QChar(0x300C), QChar(0x300D)}) {
                EXPECT_FALSE(cell.contains(forbidden)) << cell.toStdString();
            }
        }
    }
}

// Expected placeholder data for a row that takes arguments.
struct PlaceholderRow {
    const char* key;
    // The highest placeholder number; every cell of the row must contain exactly %1 up to this
    // number, once each and in that order.
    int count;
    // The expected Simplified Chinese and English texts of the row, compared in full.
    const char* zhHans;
    const char* en;
};

// Each counted text has a ".one" singular row with the same placeholder count. In the listed rows,
// the Simplified Chinese text of a ".one" row equals that of its plural row.
const PlaceholderRow kPlaceholderRows[] = {
    {"top.shortcutTooltip", 2, "%1：%2", "%1: %2"},
    {"left.count.studySeriesImages", 3, "%1 研究 / %2 序列 / %3 图像", "%1 studies / %2 series / %3 images"},
    {"left.count.studySeriesImages.joined", 3, "%1 / %2 / %3", "%1 / %2 / %3"},
    {"left.count.seriesImages", 2, "%1 序列 / %2 图像", "%1 series / %2 images"},
    {"left.count.seriesImages.joined", 2, "%1 / %2", "%1 / %2"},
    {"left.count.studies", 1, "%1 研究", "%1 studies"},
    {"left.count.studies.one", 1, "%1 研究", "%1 study"},
    {"left.count.series", 1, "%1 序列", "%1 series"},
    {"left.count.series.one", 1, "%1 序列", "%1 series"},
    {"left.count.images", 1, "%1 图像", "%1 images"},
    {"left.count.images.one", 1, "%1 图像", "%1 image"},
    {"left.cache.progress", 1, "缓存中 %1%", "Caching %1%"},
    {"right.segmentation.labelCount", 1, "%1 个标签", "%1 labels"},
    {"right.segmentation.labelCount.one", 1, "%1 个标签", "%1 label"},
    {"right.segmentation.expandAllLabels", 1, "展开全部 %1 个标签", "Expand all %1 labels"},
    {"segmentation3d.detailsWithCount", 1, "分割详情  %1 个标签", "Details  %1 labels"},
    {"segmentation3d.detailsWithCount.one", 1, "分割详情  %1 个标签", "Details  %1 label"},
    {"segmentation3d.labelFallback", 1, "标签 #%1", "Label #%1"},
    {"volume3d.status.unevenSlices", 6,
     "该序列的切片间距不均匀：第 %1 与第 %2 幅图像相距 %3 mm，第 %4 与第 %5 幅图像相距 %6 mm。MPR、3D 和分割需要等间距的切片，该序列仅以 2D 显示。",
     "The slices of this series are not evenly spaced: images %1 and %2 are %3 mm apart, images %4 and %5 are %6 mm "
     "apart. MPR, 3D and segmentation need evenly spaced slices; this series is shown in 2D only."},
    {"volume3d.status.slicesNotParallel", 3,
     "该序列的切片不平行：第 %1 与第 %2 幅图像的平面相差 %3°。MPR、3D 和分割需要平行且等间距的切片，该序列仅以 2D 显示。",
     "The slices of this series are not parallel: the planes of images %1 and %2 are tilted %3° to each other. MPR, "
     "3D and segmentation need parallel, evenly spaced slices; this series is shown in 2D only."},
    {"volume3d.status.gantryTilt", 1,
     "该序列的切片以机架倾斜方式采集：切片位置沿一条与切片法线成 %1° 的直线逐层侧移。MPR、3D 和分割需要沿法线笔直堆叠的切片，该序列仅以 2D 显示。",
     "The slices of this series were acquired with a gantry tilt: their positions step sideways, along a line at %1° "
     "to the slices' normal. MPR, 3D and segmentation need slices stacked straight along their normal; this series is "
     "shown in 2D only."},
    {"volume3d.status.sliceOffLine", 2,
     "该序列的第 %1 幅图像偏离其余切片所在的直线 %2 mm。MPR、3D 和分割需要沿法线笔直堆叠的切片，该序列仅以 2D 显示。",
     "Image %1 of this series lies %2 mm to the side of the line the other slices lie on. MPR, 3D and segmentation "
     "need slices stacked straight along their normal; this series is shown in 2D only."},
    {"volume3d.status.slicesTurned", 3,
     "该序列的图像方向不一致：第 %1 与第 %2 幅图像在各自平面内相互旋转了 %3°。MPR、3D 和分割需要行列方向一致的切片，该序列仅以 2D 显示。",
     "The images of this series are not oriented alike: images %1 and %2 are turned %3° to each other in their plane. "
     "MPR, 3D and segmentation need slices whose rows and columns point the same way; this series is shown in 2D only."},
    {"volume3d.status.slicesMirrored", 2,
     "该序列的图像方向不一致：第 %1 与第 %2 幅图像互为镜像，其法线方向相反。MPR、3D 和分割需要行列方向一致的切片，该序列仅以 2D 显示。",
     "The images of this series are not oriented alike: images %1 and %2 are mirrored against each other, their "
     "normals point opposite ways. MPR, 3D and segmentation need slices whose rows and columns point the same way; "
     "this series is shown in 2D only."},
    {"dialog.segmentation.storedNotShown", 2, "分割 %1 已保留（文件和记录均未改动），但无法在该序列上显示。%2",
     "Segmentation %1 is kept (its file and record are unchanged) but cannot be shown on this series. %2"},
    {"segmentation.naming.segmentation", 1, "分割 %1", "Segmentation %1"},
    {"segmentation.naming.segment", 1, "标签 %1", "Label %1"},
    {"dialog.message.screenshotSaved", 1, "已保存截图：%1", "Screenshot saved: %1"},
    {"dialog.message.dicomFilesExported", 2, "已导出 %1 个 DICOM 文件：%2", "Exported %1 DICOM files: %2"},
    {"dialog.message.dicomFilesExported.one", 2, "已导出 %1 个 DICOM 文件：%2", "Exported %1 DICOM file: %2"},
    {"dialog.message.cleanupPartial", 1, "清理完成，但有 %1 个本地文件未能删除。", "Cleanup completed, but %1 local files could not be deleted."},
    {"dialog.message.cleanupPartial.one", 1, "清理完成，但有 %1 个本地文件未能删除。", "Cleanup completed, but %1 local file could not be deleted."},
    {"dialog.message.libraryDatabaseDamaged", 1,
     "本地影像库的数据库文件已损坏，无法完整读取。该文件已原样保留，不会被修改；列表中只显示仍能读取的内容，导入和删除暂不可用。"
     "请备份或移走该文件后重新启动，再重新导入影像。文件：%1",
     "The local library's database file is damaged and cannot be read in full. The file has been left exactly as it is "
     "and will not be changed. The list shows only what can still be read, and importing and deleting are unavailable. "
     "Back up or move the file away, restart, and import your images again. File: %1"},
    {"dialog.message.libraryFilesMissing", 2,
     "本地影像库中有 %1 个影像文件已不存在，这些图像已从列表中移除，其余图像照常显示。如需找回，请重新导入原始文件。缺失的文件：%2",
     "%1 image files of the local library no longer exist. Their images have been left out of the list; all other "
     "images are shown as usual. To get them back, import the original files again. Missing files: %2"},
    {"dialog.message.libraryJournalsSetAside", 2,
     "本地影像库有 %1 个清理记录无法读取或含有不安全的路径，已改名保留在原处；影像库中的影像未受影响。记录：%2",
     "%1 clean-up records of the local library could not be read or named unsafe paths. They have been renamed and "
     "kept where they were; the library's images were not affected. Records: %2"},
    {"dialog.message.libraryJournalsSetAside.one", 2,
     "本地影像库有 %1 个清理记录无法读取或含有不安全的路径，已改名保留在原处；影像库中的影像未受影响。记录：%2",
     "%1 clean-up record of the local library could not be read or named unsafe paths. It has been renamed and kept "
     "where it was; the library's images were not affected. Record: %2"},
    {"dialog.message.libraryDatabaseUnopened", 1,
     "本地影像库的数据库文件无法打开：该路径是文件夹或无法读取。它已原样保留；列表为空，导入和删除暂不可用。"
     "请移走或修正该路径后重新启动。文件：%1",
     "The local library's database file cannot be opened: the path is a folder or cannot be read. It has been left as "
     "it is; the list is empty, and importing and deleting are unavailable. Move or correct the path, then restart. "
     "File: %1"},
    {"dialog.message.libraryReadOnly", 1,
     "本地影像库当前为只读：其数据库文件已损坏或无法打开，已原样保留。导入、删除和清理暂不可用，未做任何更改。文件：%1",
     "The local library is read-only: its database file is damaged or cannot be opened, and it has been left as it is. "
     "Importing, deleting and clearing are unavailable; nothing was changed. File: %1"},
    {"dialog.message.libraryFolderUnwritable", 1,
     "本地影像库所在的文件夹无法写入（没有写入权限，或磁盘为只读）。影像库已以只读方式打开：列表照常显示，但导入、删除、清理和笔记不可用，测量和分割的更改只保留到关闭程序，该文件夹中的内容不会被修改。文件夹：%1",
     "The local library's folder cannot be written (no write permission, or the disk is read-only). The library has been opened read-only: the list is shown as usual, but importing, deleting, clearing and notes are unavailable, changes to measurements and segmentations are kept only until the program closes, and nothing in the folder is changed. Folder: %1"},
    {"dialog.message.libraryReadOnlyUnwritable", 1,
     "本地影像库当前为只读：其所在文件夹无法写入（没有写入权限，或磁盘为只读）。导入、删除、清理和笔记暂不可用，未做任何更改。文件夹：%1",
     "The local library is read-only: its folder cannot be written (no write permission, or the disk is read-only). Importing, deleting, clearing and notes are unavailable; nothing was changed. Folder: %1"},
    {"dialog.message.unsavedSegmentationsOnClose", 1,
     "%1 个分割的更改未保存到本地影像库，关闭后将丢失。可以先将它们导出为 NIfTI 文件。",
     "%1 segmentations hold changes that are not saved in the local library and will be lost when the program closes. You can export them as NIfTI files first."},
    {"dialog.message.unsavedSegmentationsOnClose.one", 1,
     "%1 个分割的更改未保存到本地影像库，关闭后将丢失。可以先将它们导出为 NIfTI 文件。",
     "%1 segmentation holds changes that are not saved in the local library and will be lost when the program closes. You can export it as a NIfTI file first."},
    {"dialog.message.libraryFilesMissing.one", 2,
     "本地影像库中有 %1 个影像文件已不存在，这些图像已从列表中移除，其余图像照常显示。如需找回，请重新导入原始文件。缺失的文件：%2",
     "%1 image file of the local library no longer exists. Its images have been left out of the list; all other images are shown as usual. To get them back, import the original file again. Missing file: %2"},
    {"dialog.importDicom.partialFailed", 2, "%1，%2", "%1; %2"},
    {"dialog.importDicom.importedFiles", 1, "已导入 %1 个文件", "Imported %1 files"},
    {"dialog.importDicom.importedFiles.one", 1, "已导入 %1 个文件", "Imported %1 file"},
    {"dialog.importDicom.failedFiles", 1, "%1 个文件未能导入。", "%1 files could not be imported."},
    {"dialog.importDicom.failedFiles.one", 1, "%1 个文件未能导入。", "%1 file could not be imported."},
    {"dialog.deleteSeries.filesNotRemoved", 1, "删除完成，但有 %1 个本地文件未能删除。", "Deletion completed, but %1 local files could not be deleted."},
    {"dialog.deleteSeries.filesNotRemoved.one", 1, "删除完成，但有 %1 个本地文件未能删除。", "Deletion completed, but %1 local file could not be deleted."},
    {"dialog.deleteGroup.seriesNotDeleted", 1, "有 %1 个序列未能删除，已保留其数据。", "%1 series could not be deleted; their data was kept."},
    {"dialog.deleteGroup.seriesNotDeleted.one", 1, "有 %1 个序列未能删除，已保留其数据。", "%1 series could not be deleted; its data was kept."},
    {"dialog.message.deleteSeriesConfirmWithImpact", 1, "该序列包含 %1。继续删除会同时移除关联的本地数据。是否继续？", "This series contains %1. Continuing will also remove the associated local data. Continue?"},
    {"dialog.message.deleteGroupConfirmWithImpact", 2, "该分组包含 %1 个序列，并关联 %2。继续删除会同时移除关联的本地数据。是否继续？", "This group contains %1 series and is associated with %2. Continuing will also remove the associated local data. Continue?"},
    {"dialog.message.deleteGroupConfirmWithImpact.one", 2, "该分组包含 %1 个序列，并关联 %2。继续删除会同时移除关联的本地数据。是否继续？", "This group contains %1 series and is associated with %2. Continuing will also remove the associated local data. Continue?"},
    {"dialog.message.exportedPath", 1, "已导出：%1", "Exported: %1"},
    {"dialog.exportSeries.error.readDicomFileFailed", 1, "读取 DICOM 文件失败：%1", "Failed to read DICOM file: %1"},
    {"dialog.exportSeries.error.compressDicomFileFailed", 1, "压缩 DICOM 文件失败：%1", "Failed to compress DICOM file: %1"},
    {"dialog.exportSeries.error.createZipFileFailed", 1, "无法创建 ZIP 文件：%1", "Could not create ZIP file: %1"},
    {"dialog.exportSeries.error.saveZipFileFailed", 1, "保存 ZIP 文件失败：%1", "Failed to save ZIP file: %1"},
    {"settings.ai.packageCount", 1, "%1 个模型", "%1 models"},
    {"settings.ai.labelCount", 1, "%1 类", "%1 classes"},
    {"settings.storage.summary", 6, "当前共 %1 个检查 / %2 个序列 / %3 条实例 / %4 条标记，本地文件 %5 个，文件大小 %6。",
     "Currently %1 studies / %2 series / %3 instances / %4 markers, %5 local files, total size %6."},
    {"settings.storage.summary.joined", 6, "当前共 %1 / %2 / %3 / %4，本地文件 %5，文件大小 %6。", "Currently %1 / %2 / %3 / %4, %5, total size %6."},
    {"settings.storage.count.studies", 1, "%1 个检查", "%1 studies"},
    {"settings.storage.count.studies.one", 1, "%1 个检查", "%1 study"},
    {"settings.storage.count.series", 1, "%1 个序列", "%1 series"},
    {"settings.storage.count.series.one", 1, "%1 个序列", "%1 series"},
    {"settings.storage.count.instances", 1, "%1 条实例", "%1 instances"},
    {"settings.storage.count.instances.one", 1, "%1 条实例", "%1 instance"},
    {"settings.storage.count.markers", 1, "%1 条标记", "%1 markers"},
    {"settings.storage.count.markers.one", 1, "%1 条标记", "%1 marker"},
    {"settings.storage.count.localFiles", 1, "%1 个", "%1 local files"},
    {"settings.storage.count.localFiles.one", 1, "%1 个", "%1 local file"},
};

TEST(LanguageServiceTextTableTest, PlaceholdersAreTheSameInEveryLanguageOfTheirRows)
{
    // QMap::insert replaces an existing entry, so a key listed twice would leave fewer entries
    // than the 74 asserted below.
    QMap<QString, const PlaceholderRow*> expected;
    for (const PlaceholderRow& row : kPlaceholderRows) {
        expected.insert(QString::fromUtf8(row.key), &row);
    }
    // Counting the map rather than the array also catches a key that is listed twice.
    ASSERT_EQ(expected.size(), 74);

    QSet<QString> seen;
    for (const TextTableRow& row : table()) {
        const auto it = expected.constFind(row.key);
        // An empty numbering is expected for rows that are not listed, so any placeholder in an
        // unlisted row fails the check.
        QList<int> numbering;
        if (it != expected.constEnd()) {
            seen.insert(row.key);
            // For example, a count of 3 expects [1, 2, 3] in every column.
            for (int n = 1; n <= (*it)->count; ++n) {
                numbering.append(n);
            }
            // The two stated languages are compared in full through the named members zhHans and
            // en.
            EXPECT_EQ(row.zhHans, QString::fromUtf8((*it)->zhHans));
            EXPECT_EQ(row.en, QString::fromUtf8((*it)->en));
        }
        // The lists are compared in order, so a translation that places %2 before %1, or repeats
        // %1, fails even when its set of numbers is right.
        for (int column = 1; column <= 9; ++column) {
            EXPECT_EQ(placeholderNumbers(row.column(column)), numbering)
                << row.key.toStdString() << " column " << column;
        }
    }
    // Every listed key must occur in the table; a listed key without a row would leave this count
    // below 74.
    EXPECT_EQ(seen.size(), 74);
}

TEST(LanguageServiceTextTableTest, DetailsWithCountKeepsTwoSpacesEverywhere)
{
    for (const TextTableRow& row : table()) {
        if (row.key == QLatin1String("segmentation3d.detailsWithCount")) {
            for (int column = 1; column <= 9; ++column) {
                // Two consecutive spaces separate the title from the count, as in "Details  %1
                // labels", and each language must keep them.
                EXPECT_TRUE(row.column(column).contains(QStringLiteral("  ")))
                    << row.column(column).toStdString();
            }
            // The key is unique, so checking stops at the first match.
            return;
        }
    }
    // Reached only when no row has the key.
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
    // Maps each key to its row; QMap::value returns nullptr for a key that is absent.
    QMap<QString, const TextTableRow*> byKey;
    for (const TextTableRow& row : table()) {
        byKey.insert(row.key, &row);
    }
    for (const auto& expected : kFullRows) {
        const TextTableRow* row = byKey.value(QString::fromUtf8(expected[0]));
        // ASSERT ends the test on a missing row, because the loop below would dereference a null
        // pointer.
        ASSERT_NE(row, nullptr) << expected[0];
        for (int column = 1; column <= 9; ++column) {
            // Index 0 of an expected entry is the key, and indices 1 to 9 line up with row columns
            // 1 to 9.
            EXPECT_EQ(row->column(column), QString::fromUtf8(expected[column])) << expected[0] << " column " << column;
        }
    }
    // The measurement list names a Length record with the strip's caption.
    for (int column = 1; column <= 9; ++column) {
        // Both keys are in kFullRows and were asserted present above, so neither lookup here
        // returns nullptr.
        EXPECT_EQ(byKey.value("toolName.Length")->column(column), byKey.value("tool.length")->column(column));
    }
}

// Texts stated where their interface is described, in Simplified Chinese and English
// (nullptr where only the other one is stated).
struct StatedText {
    // Key of the row that holds the stated texts.
    const char* key;
    // A null pointer in either text field means that language is not checked for this key.
    const char* zhHans;
    const char* en;
};

// Only the Simplified Chinese and English cells are pinned here; the other seven languages are
// covered by the other checks.
const StatedText kStatedTexts[] = {
    {"top.mpr", "MPR", "MPR"},
    {"top.crosshairs", nullptr, "Cross"},
    {"top.windowLevel", nullptr, "W/L"},
    {"top.snapshot", nullptr, "Shot"},
    {"top.settings", nullptr, "Prefs"},
    {"tool.angle", "角度", "Angle"},
    {"tool.bidirectional", "双向径", "Bidirectional"},
    {"tool.elliptical", "椭圆", "Ellipse"},
    {"tool.rectangle", "矩形", "Rectangle"},
    {"tool.circle", "圆形", "Circle"},
    {"tool.contour", "轮廓", "Contour"},
    {"tool.arrowAnnotation", "箭头标注", "Arrow annotation"},
    {"tool.planarBrush", "平面刷", "Planar brush"},
    {"tool.sphereBrush", "球刷", "Sphere brush"},
    {"tool.planarEraser", "平面橡皮擦", "Planar eraser"},
    {"tool.sphereEraser", "球形橡皮擦", "Sphere eraser"},
    {"tool.brushSize", "刷子大小", "Brush size"},
    {"tool.clearCurrentViewSegmentation", nullptr, "Clear current view segmentation"},
    {"right.measurement.title", nullptr, "Measurements"},
    {"right.measurement.empty", nullptr, "No measurements"},
    {"right.measurement.noValue", nullptr, "No value"},
    {"right.measurement.notePlaceholder", nullptr, "Click to edit note"},
    {"right.measurement.addNote", nullptr, "Add note"},
    {"right.measurement.editNote", nullptr, "Edit note"},
    {"right.measurement.deleteRecord", nullptr, "Delete measurement"},
    {"right.measurement.cancel", nullptr, "Cancel"},
    {"right.measurement.confirm", nullptr, "Confirm"},
    {"window.segmentation3d.title", nullptr, "Segmentation 3D View"},
    {"volume3d.status.notLoaded", nullptr, "3D volume not loaded"},
    {"volume3d.status.empty", nullptr, "No series to display"},
    {"volume3d.preset", nullptr, "Preset"},
    {"volume3d.direction", nullptr, "Direction"},
    {"segmentation3d.status.notLoadedSurface", nullptr, "Segmentation 3D surface not loaded"},
    {"segmentation3d.status.emptySurface", nullptr, "No segmentation surface to display"},
    {"segmentation3d.status.loadFailed", nullptr, "Failed to load segmentation 3D surface"},
    {"segmentation3d.noSegmentation", nullptr, "No segmentation loaded"},
    {"segmentation3d.direction", nullptr, "Direction"},
    {"segmentation3d.details", nullptr, "Details"},
    {"segmentation3d.collapse", nullptr, "Less"},
    {"segmentation3d.expand", nullptr, "More"},
    {"segmentation3d.collapseTooltip", nullptr, "Collapse details"},
    {"segmentation3d.expandTooltip", nullptr, "Expand details"},
    {"segmentation3d.hideAllLabels", nullptr, "Hide all labels"},
    {"segmentation3d.showAllLabels", nullptr, "Show all labels"},
    {"segmentation3d.hideLabel", nullptr, "Hide this label"},
    {"segmentation3d.showLabel", nullptr, "Show this label"},
    {"segmentation3d.visibleShort", nullptr, "On"},
    {"segmentation3d.hiddenShort", nullptr, "Off"},
    {"right.info.seriesInfo", "序列信息", nullptr},
    {"right.info.localNote", "本地笔记", nullptr},
    {"right.info.modality", "模态", nullptr},
    {"right.info.imageCount", "图像数量", nullptr},
    {"right.info.pixelSpacing", "像素间距", nullptr},
    {"right.info.sliceThickness", "层厚", nullptr},
    {"right.info.resolution", "分辨率", nullptr},
    {"right.info.scanTime", "扫描时间", nullptr},
    {"right.info.viewDicomTags", "查看 DICOM 标签", nullptr},
    {"right.info.edit", "编辑", nullptr},
    {"right.info.cancel", "取消", nullptr},
    {"right.info.confirm", "确认", nullptr},
    {"right.info.notePlaceholder", "备注：可在此记录观察要点或个人备注，所有内容仅保存在本地。", nullptr},
    {"dialog.dicomTags.title", nullptr, "DICOM Tags"},
    {"dialog.dicomTags.searchPlaceholder", nullptr, "Search Tag, Keyword, VR, or Value"},
    {"dialog.dicomTags.empty", nullptr, "No matching tags found"},
    {"dialog.dicomTags.ok", nullptr, "OK"},
    {"dialog.importDicom.title", "导入 DICOM", "Import DICOM"},
    {"dialog.importDicom.message", "请选择导入方式。", "Choose an import method."},
    {"dialog.importDicom.file", "选择文件", "Files"},
    {"dialog.importDicom.directory", "选择文件夹", "Folder"},
    {"dialog.exportSeries.error.invalidParameters", "导出参数不完整。", "Export parameters are incomplete."},
    {"dialog.exportSeries.error.zipCompressorInitFailed", "初始化 ZIP 压缩器失败。", "Failed to initialize the ZIP compressor."},
    {"dialog.exportSeries.error.writeZipFileFailed", "写入 ZIP 文件失败。", "Failed to write the ZIP file."},
    {"dialog.exportSeries.error.zip32LimitExceeded", "当前序列文件超过 ZIP32 大小限制，暂不支持导出。", "The current series exceeds the ZIP32 size limit and cannot be exported yet."},
    {"dialog.exportSeries.error.noExportableDicomFiles", "当前序列没有可导出的 DICOM 文件。", "The current series has no exportable DICOM files."},
    {"dialog.exportSeries.error.writeZipLocalHeaderFailed", "写入 ZIP 本地文件头失败。", "Failed to write the ZIP local file header."},
    {"dialog.exportSeries.error.writeZipDescriptorFailed", "写入 ZIP 文件描述符失败。", "Failed to write the ZIP file descriptor."},
    {"dialog.exportSeries.error.writeZipCentralDirectoryFailed", "写入 ZIP 中央目录失败。", "Failed to write the ZIP central directory."},
    {"dialog.exportSeries.error.exportZipFailed", "导出 ZIP 失败。", "Failed to export ZIP."},
    {"dialog.niftiExport.error.exportFailed", "导出失败。", "Export failed."},
    {"dialog.niftiExport.error.writeFileFailed", "导出 NII 分割失败：无法写入文件。", "Failed to export NII segmentation: cannot write the file."},
    {"dialog.niftiExport.error.writeGzipFileFailed", "导出 NII.GZ 分割失败：无法写入文件。", "Failed to export NII.GZ segmentation: cannot write the file."},
    {"dialog.niftiExport.error.gzipWriteInterrupted", "导出 NII.GZ 分割失败：压缩写入中断。", "Failed to export NII.GZ segmentation: compressed write was interrupted."},
    {"dialog.niftiExport.error.gzipCloseFailed", "导出 NII.GZ 分割失败：压缩文件关闭失败。", "Failed to export NII.GZ segmentation: failed to close the compressed file."},
    {"dialog.niftiExport.error.dimensionTooLarge", "导出 NII 分割失败：尺寸超过 NIfTI-1 的上限 32767。", "Failed to export NII segmentation: a dimension exceeds the NIfTI-1 limit of 32767."},
    {"dialog.niftiImport.error.importFailed", "导入失败。", "Import failed."},
    {"dialog.niftiImport.error.pathNotFound", "导入失败：路径不存在。", "Import failed: the path does not exist."},
    {"dialog.niftiImport.error.unsupportedFile", "导入失败：请选择 .nii 或 .nii.gz 文件。", "Import failed: choose a .nii or .nii.gz file."},
    {"dialog.niftiImport.error.emptyDirectory", "导入失败：目录内没有 .nii 或 .nii.gz 文件。", "Import failed: the folder contains no .nii or .nii.gz files."},
    {"dialog.niftiImport.error.emptyReaderOutput", "导入失败：NIfTI 读取结果为空。", "Import failed: the NIfTI reader returned no data."},
    {"dialog.niftiImport.error.dimensionMismatch", "导入失败：目录内 mask 维度不一致。", "Import failed: mask dimensions in the folder do not match."},
    {"dialog.niftiImport.error.geometryMismatch", "导入失败：NIfTI 文件的方向、间距或位置与序列不一致。", "Import failed: the orientation, spacing or position of the NIfTI file does not match the series."},
    {"dialog.niftiImport.error.tooManyVoxels", "导入失败：NIfTI 文件声明的体素过多，无法载入。", "Import failed: the NIfTI file declares too many voxels to load."},
    {"dialog.niftiImport.error.noValidMaskVoxel", "导入失败：未读取到有效 mask 体素。", "Import failed: no valid mask voxels were read."},
    {"settings.nav.back", "← 返回", "← Back"},
    {"settings.tabs.general", "常规", "General"},
    {"settings.tabs.shortcuts", "快捷键", "Shortcuts"},
    {"settings.tabs.storage", "数据与存储", "Data and storage"},
    {"settings.common.on", "开启", "On"},
    {"settings.common.off", "关闭", "Off"},
    {"settings.common.none", "无", "None"},
    {"settings.shortcutKey.backspace", "退格键", "Backspace"},
    {"settings.general.title", "常规", "General"},
    {"settings.general.subtitle", "预留全局体验、显示偏好与隐私显示相关设置，当前仅展示候选项。", "Reserved for global experience, display preferences, and privacy display settings. Candidate items only for now."},
    {"settings.general.group.basic", "基础", "Basic"},
    {"settings.general.group.imageDisplay", "影像显示", "Image display"},
    {"settings.general.group.viewportOverlay", "视口叠加层", "Viewport overlay"},
    {"settings.general.language.title", "界面语言", "Interface language"},
    {"settings.general.language.description", "影响导航、按钮文案和设置页展示语言。", "Affects navigation, button labels, and settings page text."},
    {"settings.general.defaultInvertForPtNm.title", "PT/NM 默认灰度反转", "Invert PT/NM grayscale by default"},
    {"settings.general.defaultInvertForPtNm.description", "进入 PT、NM 序列时默认启用灰度反转。", "Enable grayscale inversion by default when entering PT or NM series."},
    {"settings.general.rulerVisible.title", "显示刻度尺", "Show ruler"},
    {"settings.general.rulerVisible.description", "显示普通阅片视口内的空间尺度参考。", "Show the spatial scale reference in normal reading viewports."},
    {"settings.general.viewportOverlay.title", "显示视口叠加层", "Show viewport overlay"},
    {"settings.general.viewportOverlay.description", "控制视口内患者信息、方向标记等非图像信息的整体显示。", "Controls all non-image information in the viewport, such as patient info and orientation markers."},
    {"settings.general.overlayPatientInfo.title", "显示患者信息", "Show patient information"},
    {"settings.general.overlayPatientInfo.description", "控制左上角患者姓名、ID 等基础信息的显示。", "Controls display of the patient name, ID, and other basic information in the upper left."},
    {"settings.general.overlayStudyInfo.title", "显示检查信息", "Show study information"},
    {"settings.general.overlayStudyInfo.description", "控制右上角检查时间、序列描述等检查信息的显示。", "Controls display of study time, series description, and other study information in the upper right."},
    {"settings.general.overlayViewportStatus.title", "显示视口状态信息", "Show viewport status"},
    {"settings.general.overlayViewportStatus.description", "控制左下角缩放、窗宽窗位、帧序号等视口状态信息的显示。", "Controls display of zoom, window/level, frame number, and other status information in the lower left."},
    {"settings.general.overlayOrientationMarker.title", "显示方向标记", "Show orientation markers"},
    {"settings.general.overlayOrientationMarker.description", "显示视图左侧和上方的方向文字，用于判断当前影像朝向。", "Show orientation letters on the left and top of the view to identify the current image direction."},
    {"settings.general.overlayMousePosition.title", "显示鼠标位置", "Show mouse position"},
    {"settings.general.overlayMousePosition.description", "控制右下角鼠标所在图像坐标读数的显示。", "Controls display of the image coordinate under the mouse in the lower right."},
    {"settings.general.overlayMouseValue.title", "显示鼠标像素值", "Show mouse pixel value"},
    {"settings.general.overlayMouseValue.description", "控制右下角鼠标所在像素值读数的显示。", "Controls display of the pixel value under the mouse in the lower right."},
    {"settings.shortcuts.title", "快捷键", "Shortcuts"},
    {"settings.shortcuts.restoreDefaults", "恢复默认快捷键", "Restore default shortcuts"},
    {"settings.shortcuts.group.common", "通用快捷键", "General shortcuts"},
    {"settings.shortcuts.group.common.description", "控制设置页、左右侧面板和工具面板显示。", "Controls the settings page, left and right side panels, and tool panel visibility."},
    {"settings.shortcuts.group.image", "影像快捷键", "Image shortcuts"},
    {"settings.shortcuts.group.image.description", "用于阅片导航、视图重置和影像鼠标拖拽操作。", "Used for reading navigation, view reset, and mouse drag operations on images."},
    {"settings.shortcuts.group.annotation", "测量与标注", "Measurements and annotations"},
    {"settings.shortcuts.group.layout", "布局", "Layout"},
    {"settings.shortcuts.group.actions", "动作", "Actions"},
    {"settings.shortcuts.group.other", "其他", "Other"},
    {"settings.shortcuts.conflict", "冲突", "Conflict"},
    {"settings.shortcuts.change", "更改", "Change"},
    {"settings.shortcuts.pressShortcut", "按下快捷键", "Press shortcut"},
    {"settings.pointerAction.leftDrag", "左键拖动", "Left drag"},
    {"settings.pointerAction.rightDrag", "右键拖动", "Right drag"},
    {"settings.shortcuts.rows.openSettings.title", "打开设置", "Open settings"},
    {"settings.shortcuts.rows.openSettings.description", "打开或回到应用设置页面。", "Open or return to the application settings page."},
    {"settings.shortcuts.rows.toggleLeftPanel.title", "切换左侧面板", "Toggle left panel"},
    {"settings.shortcuts.rows.toggleLeftPanel.description", "展开或收起左侧序列列表。", "Expand or collapse the left series list."},
    {"settings.shortcuts.rows.toggleRightPanel.title", "切换右侧面板", "Toggle right panel"},
    {"settings.shortcuts.rows.toggleRightPanel.description", "展开或收起右侧信息面板。", "Expand or collapse the right information panel."},
    {"settings.shortcuts.rows.toggleToolPanel.title", "切换工具面板", "Toggle tool panel"},
    {"settings.shortcuts.rows.toggleToolPanel.description", "显示或隐藏中央工具面板。", "Show or hide the center tool panel."},
    {"settings.shortcuts.rows.previousImage.title", "上一张图", "Previous image"},
    {"settings.shortcuts.rows.previousImage.description", "当前视口切换到上一帧影像。", "Switch the current viewport to the previous image frame."},
    {"settings.shortcuts.rows.nextImage.title", "下一张图", "Next image"},
    {"settings.shortcuts.rows.nextImage.description", "当前视口切换到下一帧影像。", "Switch the current viewport to the next image frame."},
    {"settings.shortcuts.rows.resetView.title", "重置视图", "Reset view"},
    {"settings.shortcuts.rows.resetView.description", "恢复当前视口的平移、缩放和窗宽窗位。", "Restore pan, zoom, and window/level for the current viewport."},
    {"settings.shortcuts.rows.windowLevel.title", "调窗", "Window/level"},
    {"settings.shortcuts.rows.windowLevel.description", "拖动鼠标调整窗宽窗位。", "Drag the mouse to adjust window width and level."},
    {"settings.shortcuts.rows.panImage.title", "移动影像", "Pan image"},
    {"settings.shortcuts.rows.panImage.description", "拖动鼠标平移当前影像。", "Drag the mouse to pan the current image."},
    {"settings.shortcuts.rows.zoomImage.title", "缩放影像", "Zoom image"},
    {"settings.shortcuts.rows.zoomImage.description", "拖动鼠标缩放当前影像。", "Drag the mouse to zoom the current image."},
    {"settings.storage.title", "数据与存储", "Data and storage"},
    {"settings.storage.subtitle", "查看单机版本地数据统计，并清理影像库与相关本地记录。", "View standalone local data statistics and clear the image library plus related local records."},
    {"settings.storage.imagingData", "影像数据", "Image data"},
    {"settings.storage.clear", "清理", "Clear"},
    {"settings.storage.calculating", "计算中", "Calculating"},
    {"settings.storage.sizeUnknown", "大小未知", "Size unknown"},
};

TEST(LanguageServiceTextTableTest, TextsStatedWithTheirInterfaceMatch)
{
    QMap<QString, const TextTableRow*> byKey;
    for (const TextTableRow& row : table()) {
        byKey.insert(row.key, &row);
    }
    for (const StatedText& stated : kStatedTexts) {
        const TextTableRow* row = byKey.value(QString::fromUtf8(stated.key));
        // A stated key without a row ends the test.
        ASSERT_NE(row, nullptr) << stated.key;
        // Each language is checked only where the entry gives it a text.
        if (stated.zhHans) {
            EXPECT_EQ(row->zhHans, QString::fromUtf8(stated.zhHans)) << stated.key;
        }
        if (stated.en) {
            EXPECT_EQ(row->en, QString::fromUtf8(stated.en)) << stated.key;
        }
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
    {"dialog.message.databaseScrubFailed",
     "数据已清空，但数据库文件未能重建，已删除的记录可能仍留在文件中。请关闭其他正在使用本地数据的程序后再清理一次。"},
    {"dialog.message.cleanupPartial", "清理完成，但有 %1 个本地文件未能删除。"},
    {"dialog.message.localLibrary", "本地影像库"},
    {"dialog.message.libraryDatabaseDamaged",
     "本地影像库的数据库文件已损坏，无法完整读取。该文件已原样保留，不会被修改；列表中只显示仍能读取的内容，导入和删除暂不可用。"
     "请备份或移走该文件后重新启动，再重新导入影像。文件：%1"},
    {"dialog.message.libraryFilesMissing",
     "本地影像库中有 %1 个影像文件已不存在，这些图像已从列表中移除，其余图像照常显示。如需找回，请重新导入原始文件。缺失的文件：%2"},
    {"dialog.message.libraryJournalsSetAside",
     "本地影像库有 %1 个清理记录无法读取或含有不安全的路径，已改名保留在原处；影像库中的影像未受影响。记录：%2"},
    {"dialog.message.libraryDatabaseUnopened",
     "本地影像库的数据库文件无法打开：该路径是文件夹或无法读取。它已原样保留；列表为空，导入和删除暂不可用。"
     "请移走或修正该路径后重新启动。文件：%1"},
    {"dialog.message.libraryReadOnly",
     "本地影像库当前为只读：其数据库文件已损坏或无法打开，已原样保留。导入、删除和清理暂不可用，未做任何更改。文件：%1"},
    {"dialog.message.libraryFolderUnwritable",
     "本地影像库所在的文件夹无法写入（没有写入权限，或磁盘为只读）。影像库已以只读方式打开：列表照常显示，但导入、删除、清理和笔记不可用，测量和分割的更改只保留到关闭程序，该文件夹中的内容不会被修改。文件夹：%1"},
    {"dialog.message.libraryReadOnlyUnwritable",
     "本地影像库当前为只读：其所在文件夹无法写入（没有写入权限，或磁盘为只读）。导入、删除、清理和笔记暂不可用，未做任何更改。文件夹：%1"},
    {"dialog.message.unsavedSegmentations",
     "未保存的分割"},
    {"dialog.message.unsavedSegmentationsOnClose",
     "%1 个分割的更改未保存到本地影像库，关闭后将丢失。可以先将它们导出为 NIfTI 文件。"},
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
        // The singular texts of counted messages are no literals of their own.
        if (row.key.startsWith("dialog.message.") && !row.key.endsWith(".one")) {
            messages.insert(row.key, row.zhHans);
        }
    }
    // The dialog.message run has 96 rows, six of them ".one" rows: dicomFilesExported,
    // cleanupPartial, libraryJournalsSetAside, unsavedSegmentationsOnClose, libraryFilesMissing
    // and deleteGroupConfirmWithImpact. That leaves 96 - 6 = 90.
    ASSERT_EQ(messages.size(), 90);
    for (const auto& [key, literal] : kControllerMessages) {
        // QMap::value returns an empty string for an absent key, so a controller literal without a
        // row fails as a mismatch. Table rows that no literal names are limited only by the count
        // above.
        EXPECT_EQ(messages.value(QString::fromUtf8(key)), QString::fromUtf8(literal)) << key;
    }
}

TEST(LanguageServiceTextTableTest, ToolNameKeysFormedAtRunTime)
{
    // This test has no fixture, so it saves the configured language itself and restores it at the
    // end.
    services::LanguageService& service = services::LanguageService::instance();
    const QString saved = service.configuredLanguage();
    // English is applied so the lookups below read a fixed column.
    service.applyConfiguredLanguage("en");
    // Builds the key the same way as a run-time caller passing a class name. This name has no row,
    // so the key comes back unchanged.
    const QString unknown = QStringLiteral("toolName.%1").arg("SplineContourSegmentationTool");
    EXPECT_EQ(service.text(unknown), unknown);
    // "toolName.ArrowAnnotate" is one of the eight toolName rows, and its text must equal the tool
    // strip's caption from tool.arrowAnnotation.
    EXPECT_EQ(service.text(QStringLiteral("toolName.%1").arg("ArrowAnnotate")), service.text("tool.arrowAnnotation"));
    // The checks above are EXPECTs, which do not end the test on failure, so the restore here runs
    // even when one of them fails.
    service.applyConfiguredLanguage(saved);
}

} // namespace
