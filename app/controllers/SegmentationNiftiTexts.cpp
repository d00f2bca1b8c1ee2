/*
 * Builds NIfTI export file names and maps failure messages to dialog text; the import and export
 * variants differ only in their generic text key and log prefix.
 */
#include "app/controllers/SegmentationNiftiTexts.h"

#include "services/language/LanguageService.h"

#include <QDebug>

namespace app::standalone::controllers {

namespace {

bool hasNiftiSuffix(const QString& name)
{
    return name.endsWith(QStringLiteral(".nii"), Qt::CaseInsensitive)
        || name.endsWith(QStringLiteral(".nii.gz"), Qt::CaseInsensitive);
}

QString localizedNiftiError(const QString& message, const QString& fallbackKey, const char* logPrefix)
{
    const services::LanguageService& language = services::LanguageService::instance();
    const QString key = message.trimmed();
    // A blank or whitespace-only message shows the generic text without a warning.
    if (key.isEmpty()) return language.text(fallbackKey);
    const QString text = language.text(key);
    // A text equal to its key is taken as an unknown key: the raw message is logged and the
    // generic text shown instead.
    if (text == key) {
        qWarning() << logPrefix << message;
        return language.text(fallbackKey);
    }
    return text;
}

} // namespace

QString proposedNiftiExportFileName(const QString& label)
{
    QString name = label.trimmed();
    if (name.isEmpty()) {
        name = services::LanguageService::instance().formatText(QStringLiteral("segmentation.naming.segmentation"),
                                                                {1});
    }
    // Replacement runs before the suffix test; for example "a/b:c" becomes "a_b_c.nii", while
    // "Liver.NII.GZ" keeps its suffix.
    for (const QChar forbidden : {u'\\', u'/', u':', u'*', u'?', u'"', u'<', u'>', u'|'}) {
        name.replace(forbidden, u'_');
    }
    if (!hasNiftiSuffix(name)) name += QStringLiteral(".nii");
    return name;
}

QString niftiExportPathWithSuffix(const QString& chosenPath)
{
    // For example "out.txt" becomes "out.txt.nii".
    return hasNiftiSuffix(chosenPath) ? chosenPath : chosenPath + QStringLiteral(".nii");
}

QString localizedNiftiImportError(const QString& message)
{
    return localizedNiftiError(message, QStringLiteral("dialog.niftiImport.error.importFailed"),
                               "单机版 NII 导入屏蔽未知错误:");
}

QString localizedNiftiExportError(const QString& message)
{
    return localizedNiftiError(message, QStringLiteral("dialog.niftiExport.error.exportFailed"),
                               "单机版 NII 导出屏蔽未知错误:");
}

} // namespace app::standalone::controllers
