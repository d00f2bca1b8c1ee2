// Names proposed and written by the NIfTI export, and the texts of NIfTI failures.
#include "app/controllers/SegmentationNiftiTexts.h"
#include "services/language/LanguageService.h"
#include "tests/support/MessageCapture.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace app::standalone::controllers;

namespace {

// The fixture adds nothing to the English UI base. Each expected text below comes from the same
// LanguageService the functions under test read, so the checks hold whatever wording the keys
// carry.
class SegmentationNiftiTextsTest : public uitest::EnglishUiTest {};

TEST_F(SegmentationNiftiTextsTest, ExportNamesKeepNiftiSuffixesAndLoseFileNameCharacters)
{
    // Each label maps to the proposed file name. In "a/b:c", both '/' and ':' become '_', giving
    // "a_b_c.nii". Surrounding spaces are trimmed. A blank or empty label falls back to
    // "Segmentation 1.nii". The seven characters of "\\*?\"<>|" give seven underscores.
    const struct {
        const char* label;
        const char* proposed;
    } names[] = {
        {"a/b:c", "a_b_c.nii"},
        {"  Liver  ", "Liver.nii"},
        {"   ", "Segmentation 1.nii"},
        {"", "Segmentation 1.nii"},
        {"\\*?\"<>|", "_______.nii"},
        {"scan.NII", "scan.NII"},
        {"scan.nii.gz", "scan.nii.gz"},
        {"scan.gz", "scan.gz.nii"},
    };
    // A label that already ends in ".NII" or ".nii.gz" keeps that suffix in its own case. A bare
    // ".gz" is not taken as NIfTI, so ".nii" is appended after it.
    for (const auto& name : names) {
        EXPECT_EQ(proposedNiftiExportFileName(QString::fromUtf8(name.label)), QString::fromUtf8(name.proposed))
            << name.label;
    }

    // Each path chosen in the dialog maps to the path actually written. The suffix check ignores
    // case, so "x.NII.GZ" is kept as it is. "scan.nii.zip" does not end in a NIfTI suffix, so it
    // still gets ".nii".
    const struct {
        const char* chosen;
        const char* written;
    } paths[] = {
        {"/tmp/scan.NII", "/tmp/scan.NII"},
        {"/tmp/x.nii.gz", "/tmp/x.nii.gz"},
        {"/tmp/x.NII.GZ", "/tmp/x.NII.GZ"},
        {"/tmp/scan", "/tmp/scan.nii"},
        {"/tmp/scan.gz", "/tmp/scan.gz.nii"},
        {"/tmp/scan.nii.zip", "/tmp/scan.nii.zip.nii"},
    };
    for (const auto& path : paths) {
        EXPECT_EQ(niftiExportPathWithSuffix(QString::fromUtf8(path.chosen)), QString::fromUtf8(path.written))
            << path.chosen;
    }
}

TEST_F(SegmentationNiftiTextsTest, KnownKeysShowTheirTextAndAnythingElseTheGenericFailure)
{
    const services::LanguageService& language = services::LanguageService::instance();
    const QString importFailed = language.text(QStringLiteral("dialog.niftiImport.error.importFailed"));
    const QString exportFailed = language.text(QStringLiteral("dialog.niftiExport.error.exportFailed"));

    // The capture starts before the first call so that any warning from these calls can be
    // counted.
    testsupport::MessageCapture log;
    // The key is trimmed before lookup: with its spaces removed, this key gives the same text as
    // the bare key. Known keys log nothing.
    EXPECT_EQ(localizedNiftiImportError(QStringLiteral(" dialog.niftiImport.error.pathNotFound ")),
              language.text(QStringLiteral("dialog.niftiImport.error.pathNotFound")));
    EXPECT_EQ(localizedNiftiExportError(QStringLiteral("dialog.niftiExport.error.writeFileFailed")),
              language.text(QStringLiteral("dialog.niftiExport.error.writeFileFailed")));
    // Blank and empty errors fall back to the generic failure text. They count as nothing to mask,
    // so no warning is logged, as the isEmpty check below confirms.
    EXPECT_EQ(localizedNiftiImportError(QStringLiteral("  ")), importFailed);
    EXPECT_EQ(localizedNiftiExportError(QString()), exportFailed);
    EXPECT_TRUE(log.lines(QtWarningMsg).isEmpty());

    // Raw library or function messages are not keys, so the dialog shows only the generic text.
    // Each masked message logs exactly one warning under its import or export prefix.
    EXPECT_EQ(localizedNiftiImportError(QStringLiteral("vtkNIFTIImageReader: /home/u/a.nii bad")), importFailed);
    EXPECT_EQ(log.lines(QtWarningMsg, QStringLiteral("单机版 NII 导入屏蔽未知错误:")).size(), 1);
    EXPECT_EQ(localizedNiftiExportError(QStringLiteral("exportSegmentationToNifti: path empty")), exportFailed);
    EXPECT_EQ(log.lines(QtWarningMsg, QStringLiteral("单机版 NII 导出屏蔽未知错误:")).size(), 1);
}

} // namespace
