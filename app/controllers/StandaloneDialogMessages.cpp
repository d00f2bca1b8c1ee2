/*
 * Translates the Chinese texts shown in the standalone dialogs into the active language.
 * localizedDialogMessage trims the text and tries three steps in order. First come
 * regular-expression patterns for sentences with runtime parts: their captures become the key's
 * arguments and, when a count group is set, go through formatCountText. Next comes the exact-text
 * table from dialogMessageLiteralKeys, and last a check that replaces library or exception texts
 * with a generic retry message; anything left is returned unchanged. localizedImpactSummary
 * rewrites the impact phrase inside the two deletion confirmations, and the patterns are built
 * once in a function-local static.
 */
#include "app/controllers/StandaloneDialogMessages.h"

#include "app/controllers/StandaloneDialogMessageTable.h"
#include "services/language/LanguageService.h"

#include <QDebug>
#include <QRegularExpression>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace app::standalone::controllers {

namespace {

// How a pattern's captures become the key's arguments, in the key's order.
using ArgumentBuilder = std::function<QVariantList(const QRegularExpressionMatch&)>;

// Entries built with three values keep countGroup at 0 and are formatted without a count.
struct MessagePattern {
    QRegularExpression expression;
    QString key;
    ArgumentBuilder arguments;
    // The capture holding the count that chooses the key's singular or plural text; 0 for none.
    int countGroup = 0;
};

const QList<MessagePattern>& messagePatterns()
{
    // Built once on the first call; entries are tried in order and the first match wins.
    static const QList<MessagePattern> patterns = [] {
        const auto plain = [](std::initializer_list<int> groups) {
            // The groups are copied into a QList because an initializer_list's array ends with the
            // call that created it. Example: plain({1, 2}) on "已导出 3 个 DICOM 文件：/out" yields ["3",
            // "/out"].
            return [groups = QList<int>(groups)](const QRegularExpressionMatch& match) {
                QVariantList values;
                for (const int group : groups) values.append(match.captured(group));
                return values;
            };
        };
        QList<MessagePattern> list;
        list.append({QRegularExpression(QStringLiteral("^已保存截图：(.+)$")),
                     QStringLiteral("dialog.message.screenshotSaved"), plain({1})});
        // Group 1 is both the first argument and the count that formatCountText receives.
        list.append({QRegularExpression(QStringLiteral("^已导出 (\\d+) 个 DICOM 文件：(.+)$")),
                     QStringLiteral("dialog.message.dicomFilesExported"), plain({1, 2}), 1});
        list.append({QRegularExpression(QStringLiteral("^已导出：(.+)$")), QStringLiteral("dialog.message.exportedPath"),
                     plain({1})});
        list.append({QRegularExpression(QStringLiteral("^清理完成，但有 (\\d+) 个本地文件未能删除。$")),
                     QStringLiteral("dialog.message.cleanupPartial"), plain({1}), 1});
        list.append({QRegularExpression(
                         QStringLiteral("^该序列包含 (.+)。继续删除会同时移除关联的本地数据。是否继续？$")),
                     QStringLiteral("dialog.message.deleteSeriesConfirmWithImpact"),
                     [](const QRegularExpressionMatch& match) {
                         // The impact phrase is localized before it becomes the argument, e.g. for
                         // English "2 条测量记录、1 条本地笔记" turns into "2 measurement records, 1 local
                         // note".
                         return QVariantList{localizedImpactSummary(match.captured(1))};
                     }});
        list.append({QRegularExpression(QStringLiteral(
                         "^该分组包含 (\\d+) 个序列，并关联 (.+)。继续删除会同时移除关联的本地数据。是否继续？$")),
                     QStringLiteral("dialog.message.deleteGroupConfirmWithImpact"),
                     [](const QRegularExpressionMatch& match) {
                         return QVariantList{match.captured(1), localizedImpactSummary(match.captured(2))};
                     },
                     1});
        // The file names come last, after a line break when there are several.
        list.append({QRegularExpression(QStringLiteral(
                         "^本地影像库的数据库文件已损坏，无法完整读取。该文件已原样保留，不会被修改；列表中只显示仍能读取的内容，"
                         "导入和删除暂不可用。请备份或移走该文件后重新启动，再重新导入影像。文件：([\\s\\S]+)$")),
                     QStringLiteral("dialog.message.libraryDatabaseDamaged"), plain({1})});
        // [\s\S]+ is used instead of .+ because . stops at a line break in QRegularExpression by
        // default, and the file list may span lines.
        list.append({QRegularExpression(QStringLiteral(
                         "^本地影像库中有 (\\d+) 个影像文件已不存在，这些图像已从列表中移除，其余图像照常显示。"
                         "如需找回，请重新导入原始文件。缺失的文件：([\\s\\S]+)$")),
                     QStringLiteral("dialog.message.libraryFilesMissing"), plain({1, 2}), 1});
        list.append({QRegularExpression(QStringLiteral(
                         "^本地影像库有 (\\d+) 个清理记录无法读取或含有不安全的路径，已改名保留在原处；影像库中的影像未受影响。"
                         "记录：([\\s\\S]+)$")),
                     QStringLiteral("dialog.message.libraryJournalsSetAside"), plain({1, 2}), 1});
        list.append({QRegularExpression(QStringLiteral(
                         "^本地影像库的数据库文件无法打开：该路径是文件夹或无法读取。它已原样保留；列表为空，导入和删除暂不可用。"
                         "请移走或修正该路径后重新启动。文件：([\\s\\S]+)$")),
                     QStringLiteral("dialog.message.libraryDatabaseUnopened"), plain({1})});
        list.append({QRegularExpression(QStringLiteral(
                         "^本地影像库当前为只读：其数据库文件已损坏或无法打开，已原样保留。导入、删除和清理暂不可用，未做任何更改。"
                         "文件：([\\s\\S]+)$")),
                     QStringLiteral("dialog.message.libraryReadOnly"), plain({1})});
        list.append({QRegularExpression(QStringLiteral(
                         "^本地影像库所在的文件夹无法写入（没有写入权限，或磁盘为只读）。影像库已以只读方式打开：列表照常显示，"
                         "但导入、删除、清理和笔记不可用，测量和分割的更改只保留到关闭程序，该文件夹中的内容不会被修改。"
                         "文件夹：([\\s\\S]+)$")),
                     QStringLiteral("dialog.message.libraryFolderUnwritable"), plain({1})});
        list.append({QRegularExpression(QStringLiteral(
                         "^本地影像库当前为只读：其所在文件夹无法写入（没有写入权限，或磁盘为只读）。导入、删除、清理和笔记暂不可用，"
                         "未做任何更改。文件夹：([\\s\\S]+)$")),
                     QStringLiteral("dialog.message.libraryReadOnlyUnwritable"), plain({1})});
        list.append({QRegularExpression(QStringLiteral(
                         "^(\\d+) 个分割的更改未保存到本地影像库，关闭后将丢失。可以先将它们导出为 NIfTI 文件。$")),
                     QStringLiteral("dialog.message.unsavedSegmentationsOnClose"), plain({1}), 1});
        return list;
    }();
    return patterns;
}

// An exception text of a library or service rather than a sentence meant for the user.
bool isTechnicalText(const QString& text)
{
    // Markers are matched as lowercase substrings anywhere in the text, e.g. "Volume" inside a
    // longer sentence also counts.
    static const char* const markers[] = {"unknown error", "exception", "std::", "vtk",
                                          "createandcache", "labelmap", "volume", "cache"};
    const QString lowered = text.toLower();
    for (const char* marker : markers) {
        if (lowered.contains(QLatin1String(marker))) return true;
    }
    // Otherwise a text is technical when it starts with an identifier, a colon and some detail,
    // e.g. "IOError: disk full" or "Reader::load: bad header".
    static const QRegularExpression nameColonDetail(QStringLiteral("^[A-Za-z_][A-Za-z0-9_:.-]*:\\s*.+$"));
    return nameColonDetail.match(text).hasMatch();
}

} // namespace

QString localizedDialogMessage(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Empty or whitespace-only input is returned as given, untrimmed.
    if (trimmed.isEmpty()) return text;
    const services::LanguageService& language = services::LanguageService::instance();

    for (const MessagePattern& pattern : messagePatterns()) {
        const QRegularExpressionMatch match = pattern.expression.match(trimmed);
        if (!match.hasMatch()) continue;
        if (pattern.countGroup > 0) {
            // The count capture holds only digits; a number too large for qlonglong converts to 0.
            return language.formatCountText(pattern.key, match.captured(pattern.countGroup).toLongLong(),
                                            pattern.arguments(match));
        }
        return language.formatText(pattern.key, pattern.arguments(match));
    }

    // Exact lookup of the whole trimmed text; an empty key means the text is not in the table.
    const QString key = dialogMessageLiteralKeys().value(trimmed);
    if (!key.isEmpty()) {
        const QString translated = language.text(key);
        // A result equal to the key is taken as a missing translation, and the text goes on to the
        // checks below.
        if (translated != key) return translated;
    }

    if (isTechnicalText(trimmed)) {
        // Only the log keeps the technical text; the dialog gets the generic retry message.
        qWarning() << "单机版弹框屏蔽技术错误:" << trimmed;
        return language.text(QStringLiteral("dialog.message.operationFailedTryAgain"));
    }
    // Unmatched, non-technical text is returned in its original, untrimmed form.
    return text;
}

QString localizedImpactSummary(const QString& phrase)
{
    const QString& active = services::LanguageService::instance().activeLanguage();
    // Simplified Chinese keeps the phrase; Traditional Chinese only swaps the characters of the
    // two known phrases; any other language gets English.
    if (active == QLatin1String("zh-Hans")) return phrase;
    if (active == QLatin1String("zh-Hant")) {
        QString result = phrase;
        result.replace(QStringLiteral("条"), QStringLiteral("條"));
        result.replace(QStringLiteral("测量记录"), QStringLiteral("測量記錄"));
        result.replace(QStringLiteral("本地笔记"), QStringLiteral("本地筆記"));
        return result;
    }

    static const QRegularExpression measurements(QStringLiteral("^(\\d+) 条测量记录$"));
    static const QRegularExpression notes(QStringLiteral("^(\\d+) 条本地笔记$"));
    // English words, singular for one.
    const auto counted = [](const QString& count, const char* one, const char* other) {
        // Only the exact count "1" takes the singular, e.g. "1" gives "1 local note" and "3" gives
        // "3 local notes".
        return QStringLiteral("%1 %2").arg(count, QLatin1String(count == QLatin1String("1") ? one : other));
    };
    // Parts are split at the Chinese enumeration comma; a part matching neither pattern stays as
    // it is, and parts are rejoined with ", ".
    QStringList parts = phrase.split(QStringLiteral("、"));
    for (QString& part : parts) {
        if (const auto match = measurements.match(part); match.hasMatch()) {
            part = counted(match.captured(1), "measurement record", "measurement records");
        } else if (const auto match = notes.match(part); match.hasMatch()) {
            part = counted(match.captured(1), "local note", "local notes");
        }
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace app::standalone::controllers
