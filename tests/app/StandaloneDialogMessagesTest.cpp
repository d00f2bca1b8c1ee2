/*
 * Turns the Simplified-Chinese texts that handlers write for dialogs into the active language
 * before a dialog shows them, and checks the result. Each test picks a language with `use` and
 * compares `localizedDialogMessage` or `localizedImpactSummary` with the text table. Known
 * literals map to one key, sentences with counts or paths are rebuilt from what they capture, and
 * technical details become one generic failure text plus one logged warning. The dialog tests
 * register a `whenModalShown` hook that inspects and answers the next modal dialog before the
 * blocking `show…` call returns. Tests that never call `use` expect English texts.
 */
#include "app/controllers/StandaloneDialogMessageTable.h"
#include "app/controllers/StandaloneDialogMessages.h"

#include "services/language/TextTable.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/dialogs/StandaloneMessageDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QSet>

using namespace app::standalone::controllers;

namespace {

// Every language the literal and error checks loop over. zh-Hans comes first because its texts are
// the handler literals themselves.
const QStringList kLanguages = {"zh-Hans", "en", "ja", "zh-Hant", "es", "fr", "de", "pt", "ko"};

// Message keys that are reached only through a pattern with captures, never through the literal
// map. A new pattern key in the text table must be added here, or the set comparison in the first
// test fails.
const QString kPatternKeys[] = {
    "dialog.message.screenshotSaved",    "dialog.message.dicomFilesExported",
    "dialog.message.exportedPath",       "dialog.message.cleanupPartial",
    "dialog.message.deleteSeriesConfirmWithImpact", "dialog.message.deleteGroupConfirmWithImpact",
    "dialog.message.libraryDatabaseDamaged", "dialog.message.libraryFilesMissing",
    "dialog.message.libraryDatabaseUnopened", "dialog.message.libraryReadOnly",
    "dialog.message.libraryJournalsSetAside",
    "dialog.message.libraryFolderUnwritable", "dialog.message.libraryReadOnlyUnwritable",
    "dialog.message.unsavedSegmentationsOnClose",
};

// The language service is one instance for the whole process, so each test sets the language it
// needs instead of relying on the one an earlier test left.
class StandaloneDialogMessagesTest : public uitest::EnglishUiTest {
protected:
    // A failed ASSERT here returns only from this helper. The calling test goes on and records the
    // failure.
    static void use(const QString& language)
    {
        services::LanguageService::instance().applyConfiguredLanguage(language);
        ASSERT_EQ(services::LanguageService::instance().activeLanguage(), language);
    }
    // Looks the key up in whichever language `use` applied last.
    static QString text(const QString& key) { return services::LanguageService::instance().text(key); }
};

TEST_F(StandaloneDialogMessagesTest, EveryLiteralShowsItsKeysTextInEachLanguage)
{
    // The map goes from the Chinese literal a handler writes to the key of its text. 76 pins the
    // count, so an entry added or dropped has to be reflected here.
    const QHash<QString, QString>& literals = dialogMessageLiteralKeys();
    ASSERT_EQ(literals.size(), 76);

    // The literal keys and the pattern keys together are exactly the text table's message keys
    // (the singular texts of counted patterns aside).
    QSet<QString> tableKeys;
    // Singular variants (".one") are left out because they are chosen inside counted patterns, not
    // reached by a literal or pattern key of their own.
    for (const services::TextTableRow& row : services::buildTextTable()) {
        if (row.key.startsWith(QLatin1String("dialog.message.")) && !row.key.endsWith(QLatin1String(".one")))
            tableKeys.insert(row.key);
    }
    QSet<QString> mapped;
    for (auto it = literals.cbegin(); it != literals.cend(); ++it) mapped.insert(it.value());
    // The values are collected into a set, so 76 distinct values means no two literals share one
    // key.
    EXPECT_EQ(mapped.size(), 76) << "one key per literal";
    for (const QString& key : kPatternKeys) mapped.insert(key);
    // Set equality proves both directions: every table message key is reached, and no literal
    // points at a key the table lacks.
    EXPECT_EQ(mapped, tableKeys);

    for (const QString& language : kLanguages) {
        SCOPED_TRACE(language.toStdString());
        use(language);
        for (auto it = literals.cbegin(); it != literals.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            const QString shown = localizedDialogMessage(it.key());
            // Each literal must give exactly its own key's text in every language, not merely some
            // translation.
            EXPECT_EQ(shown, text(it.value()));
            // The Simplified-Chinese interface shows exactly what the handler wrote.
            if (language == QLatin1String("zh-Hans")) {
                EXPECT_EQ(shown, it.key());
            }
            // In English the shown text must differ from the Chinese literal, so a key left
            // untranslated there is caught.
            if (language == QLatin1String("en")) {
                EXPECT_NE(shown, it.key());
            }
        }
    }
}

TEST_F(StandaloneDialogMessagesTest, LiteralsAreMatchedTrimmedAndBlankTextsPassUnchanged)
{
    // Leading and trailing whitespace, including the newline, is trimmed before the lookup. "  截图
    // \n" therefore finds the "截图" literal.
    EXPECT_EQ(localizedDialogMessage(QStringLiteral("  截图 \n")), text("dialog.message.screenshot"));
    EXPECT_EQ(text("dialog.message.screenshot"), "Screenshot");
    // Blank input comes back unchanged, not trimmed to empty and not masked. A null QString stays
    // null.
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral("\t\n")}) {
        EXPECT_EQ(localizedDialogMessage(blank), blank);
    }
    // Other texts come back as given, untrimmed.
    EXPECT_EQ(localizedDialogMessage(QStringLiteral(" Series 3 of 5 ")), " Series 3 of 5 ");
    EXPECT_EQ(localizedDialogMessage(QStringLiteral("截图。")), "截图。");
}

TEST_F(StandaloneDialogMessagesTest, PatternMessagesAreRebuiltFromTheirCaptures)
{
    struct Case {
        QString message;
        QString english;
    };
    // Each case pairs a handler message with its English rendering. A "%1" inside a captured path
    // must come out literally and not be substituted a second time.
    const QList<Case> cases = {
        {"已保存截图：/Users/a/shot.png", "Screenshot saved: /Users/a/shot.png"},
        {"已导出 12 个 DICOM 文件：/tmp/Series-1.zip", "Exported 12 DICOM files: /tmp/Series-1.zip"},
        {"已导出：/home/a/seg %1 labelmap.nii", "Exported: /home/a/seg %1 labelmap.nii"},
        {"清理完成，但有 4 个本地文件未能删除。", "Cleanup completed, but 4 local files could not be deleted."},
        // One is singular, in the whole sentence.
        {"已导出 1 个 DICOM 文件：/tmp/Series-1.zip", "Exported 1 DICOM file: /tmp/Series-1.zip"},
        {"清理完成，但有 1 个本地文件未能删除。", "Cleanup completed, but 1 local file could not be deleted."},
        {"该分组包含 1 个序列，并关联 1 条测量记录。继续删除会同时移除关联的本地数据。是否继续？",
         "This group contains 1 series and is associated with 1 measurement record. Continuing will also remove "
         "the associated local data. Continue?"},
        {"本地影像库中有 1 个影像文件已不存在，这些图像已从列表中移除，其余图像照常显示。如需找回，请重新导入原始文件。"
         "缺失的文件：/data/a.dcm",
         "1 image file of the local library no longer exists. Its images have been left out of the list; all other "
         "images are shown as usual. To get them back, import the original file again. Missing file: /data/a.dcm"},
        {"该序列包含 3 条测量记录、1 条本地笔记。继续删除会同时移除关联的本地数据。是否继续？",
         "This series contains 3 measurement records, 1 local note. Continuing will also remove the associated "
         "local data. Continue?"},
        {"该分组包含 2 个序列，并关联 5 条测量记录。继续删除会同时移除关联的本地数据。是否继续？",
         "This group contains 2 series and is associated with 5 measurement records. Continuing will also remove "
         "the associated local data. Continue?"},
        {"本地影像库中有 2 个影像文件已不存在，这些图像已从列表中移除，其余图像照常显示。如需找回，请重新导入原始文件。"
         "缺失的文件：\n/data/a b.dcm\n/data/c.dcm",
         "2 image files of the local library no longer exist. Their images have been left out of the list; all other "
         "images are shown as usual. To get them back, import the original files again. Missing files: \n/data/a "
         "b.dcm\n/data/c.dcm"},
        {"本地影像库当前为只读：其数据库文件已损坏或无法打开，已原样保留。导入、删除和清理暂不可用，未做任何更改。"
         "文件：/Volumes/cache/library.sqlite",
         "The local library is read-only: its database file is damaged or cannot be opened, and it has been left as "
         "it is. Importing, deleting and clearing are unavailable; nothing was changed. File: "
         "/Volumes/cache/library.sqlite"},
        {"本地影像库的数据库文件无法打开：该路径是文件夹或无法读取。它已原样保留；列表为空，导入和删除暂不可用。"
         "请移走或修正该路径后重新启动。文件：/data/library.sqlite",
         "The local library's database file cannot be opened: the path is a folder or cannot be read. It has been "
         "left as it is; the list is empty, and importing and deleting are unavailable. Move or correct the path, "
         "then restart. File: /data/library.sqlite"},
        {"本地影像库所在的文件夹无法写入（没有写入权限，或磁盘为只读）。影像库已以只读方式打开：列表照常显示，"
         "但导入、删除、清理和笔记不可用，测量和分割的更改只保留到关闭程序，该文件夹中的内容不会被修改。"
         "文件夹：/mnt/ro/marlith-app",
         "The local library's folder cannot be written (no write permission, or the disk is read-only). The library "
         "has been opened read-only: the list is shown as usual, but importing, deleting, clearing and notes are "
         "unavailable, changes to measurements and segmentations are kept only until the program closes, and "
         "nothing in the folder is changed. Folder: /mnt/ro/marlith-app"},
        {"本地影像库当前为只读：其所在文件夹无法写入（没有写入权限，或磁盘为只读）。导入、删除、清理和笔记暂不可用，"
         "未做任何更改。文件夹：/mnt/ro/marlith-app",
         "The local library is read-only: its folder cannot be written (no write permission, or the disk is "
         "read-only). Importing, deleting, clearing and notes are unavailable; nothing was changed. Folder: "
         "/mnt/ro/marlith-app"},
        {"3 个分割的更改未保存到本地影像库，关闭后将丢失。可以先将它们导出为 NIfTI 文件。",
         "3 segmentations hold changes that are not saved in the local library and will be lost when the program "
         "closes. You can export them as NIfTI files first."},
        // A path with a volume or cache folder still shows: the pattern decides before any masking.
        {"已保存截图：/Volumes/cache/shot.png", "Screenshot saved: /Volumes/cache/shot.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        use("en");
        // Two leading spaces are added so the case also shows that patterns are matched after
        // trimming.
        EXPECT_EQ(localizedDialogMessage(QStringLiteral("  ") + c.message), c.english);
        use("zh-Hans");
        // In zh-Hans the rebuilt sentence must equal the original character for character.
        EXPECT_EQ(localizedDialogMessage(c.message), c.message);
    }
    use("de");
    // In German the sentence is translated, but the impact phrase inside it comes out as "1
    // measurement record". That phrase has no German text of its own here.
    EXPECT_EQ(localizedDialogMessage(QStringLiteral("该分组包含 1 个序列，并关联 1 条测量记录。继续删除会同时移除关联的本地数据。是否继续？")),
              QStringLiteral("Diese Gruppe enthält 1 Serie und ist mit 1 measurement record verknüpft. Beim Fortfahren "
                             "werden auch die zugehörigen lokalen Daten entfernt. Fortfahren?"));
    use("en");
    // A count of 1 switches the whole sentence to its singular form, pronoun and article included,
    // not just the noun.
    EXPECT_EQ(localizedDialogMessage(
                  QStringLiteral("1 个分割的更改未保存到本地影像库，关闭后将丢失。可以先将它们导出为 NIfTI 文件。")),
              QStringLiteral("1 segmentation holds changes that are not saved in the local library and will be lost "
                             "when the program closes. You can export it as a NIfTI file first."));
    // "\d+" takes digits only; a count in words is not the pattern (and not a known literal).
    const QString words = QStringLiteral("已导出 十二 个 DICOM 文件：/tmp/a.zip");
    // Because the count is not digits, the pattern fails and the text, not being a known literal
    // either, is returned unchanged.
    EXPECT_EQ(localizedDialogMessage(words), words);
}

TEST_F(StandaloneDialogMessagesTest, ImpactPhrasesFollowTheActiveLanguage)
{
    // Two parts joined by the Chinese list separator. Each part is translated on its own.
    const QString phrase = QStringLiteral("3 条测量记录、1 条本地笔记");
    const QString series = QStringLiteral("该序列包含 %1。继续删除会同时移除关联的本地数据。是否继续？").arg(phrase);
    struct Case {
        const char* language;
        QString impact;
    };
    const QList<Case> cases = {
        {"zh-Hans", phrase},
        {"zh-Hant", "3 條測量記錄、1 條本地筆記"},
        {"en", "3 measurement records, 1 local note"},
        {"ja", "3 measurement records, 1 local note"},
        {"ko", "3 measurement records, 1 local note"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        use(c.language);
        // Japanese and Korean get the English phrase, as the cases show, while zh-Hant has its
        // own.
        EXPECT_EQ(localizedImpactSummary(phrase), c.impact);
        const QString shown = localizedDialogMessage(series);
        // The series pattern must insert exactly the summary that `localizedImpactSummary` gives,
        // so the two paths cannot drift apart.
        EXPECT_EQ(shown, services::LanguageService::instance().formatText(
                             "dialog.message.deleteSeriesConfirmWithImpact", {c.impact}));
        EXPECT_TRUE(shown.contains(c.impact));
    }

    use("en");
    // A part that matches neither phrase stays as it is, in its place; empty parts are kept.
    EXPECT_EQ(localizedImpactSummary(QStringLiteral("2 个序列、1 条本地笔记")), "2 个序列, 1 local note");
    // The empty part between two separators is kept as an empty slot, which gives ", , " in
    // English.
    EXPECT_EQ(localizedImpactSummary(QStringLiteral("1 条本地笔记、、2 条测量记录")),
              "1 local note, , 2 measurement records");
    EXPECT_EQ(localizedImpactSummary(QString()), QString());
}

TEST_F(StandaloneDialogMessagesTest, TechnicalTextsAreMaskedAndLogged)
{
    // Each entry must be masked. The last one also shows that the logged detail is trimmed at its
    // ends while its inner double space is kept.
    const QStringList technical = {
        "std::bad_alloc",        "Volume not ready", "createAndCacheVolume failed", "Labelmap missing",
        "VTK error",             "ReadError: file not found", "Unknown error", "IOException in reader",
        "seg_1.write: disk full", "  QSqlError:  no such table ",
    };
    // Masking does not depend on the language: the generic text is shown in each language and the
    // log line stays the same.
    for (const char* language : {"en", "zh-Hans", "de"}) {
        use(language);
        for (const QString& detail : technical) {
            SCOPED_TRACE(detail.toStdString());
            // The collector gathers warnings logged while it is alive. Creating it inside the loop
            // gives each detail its own count, which must be exactly one.
            uitest::WarningCollector warnings;
            EXPECT_EQ(localizedDialogMessage(detail), text("dialog.message.operationFailedTryAgain"));
            ASSERT_EQ(warnings.messages.size(), 1);
            EXPECT_EQ(warnings.messages.first(),
                      QStringLiteral("单机版弹框屏蔽技术错误: \"%1\"").arg(detail.trimmed()));
        }
    }
    use("en");
    EXPECT_EQ(text("dialog.message.operationFailedTryAgain"), "The operation failed. Please try again later.");

    // These sentences must pass unchanged and log nothing. A colon, the word "Error" or a leading
    // digit alone does not make a text technical.
    const QStringList plain = {"Error:", "错误：文件不存在", "导入失败：路径不存在。", "1abc: detail",
                               "Please select a series"};
    for (const QString& sentence : plain) {
        SCOPED_TRACE(sentence.toStdString());
        uitest::WarningCollector warnings;
        EXPECT_EQ(localizedDialogMessage(sentence), sentence);
        EXPECT_TRUE(warnings.messages.isEmpty());
    }
}

TEST_F(StandaloneDialogMessagesTest, TranslatedServiceErrorsPassThroughInEveryLanguage)
{
    // The handlers show the library's and the NIfTI service's errors already translated from their
    // keys; none of those texts may be taken for a technical detail and hidden.
    QStringList keys;
    // Takes every key of the three error families from the table, so error texts added later are
    // covered without editing this test.
    for (const services::TextTableRow& row : services::buildTextTable()) {
        if (row.key.startsWith(QLatin1String("dialog.niftiExport.error."))
            || row.key.startsWith(QLatin1String("dialog.niftiImport.error."))
            || row.key.startsWith(QLatin1String("dialog.exportSeries.error."))) {
            keys << row.key;
        }
    }
    // One known key must be present, so a filter that matched nothing cannot let the loop pass
    // without checking anything.
    ASSERT_TRUE(keys.contains("dialog.niftiExport.error.dimensionTooLarge"));
    for (const QString& language : kLanguages) {
        SCOPED_TRACE(language.toStdString());
        use(language);
        for (const QString& key : keys) {
            SCOPED_TRACE(key.toStdString());
            // Each text is formatted with a path as its argument, the way a handler would show it.
            const QString shown =
                services::LanguageService::instance().formatText(key, {QStringLiteral("/home/reader/Series-1.zip")});
            // The collector is created only after formatting, so only warnings from
            // `localizedDialogMessage` are counted.
            uitest::WarningCollector warnings;
            EXPECT_EQ(localizedDialogMessage(shown), shown);
            EXPECT_TRUE(warnings.messages.isEmpty());
        }
    }
}

TEST_F(StandaloneDialogMessagesTest, TheNoticeShowsTheTranslatedTextsWithOneButton)
{
    // A real, shown parent is needed so the hook can check that the dialog is parented to it.
    QWidget window;
    window.resize(900, 600);
    showWindow(&window);
    // The hook must click or press something. Otherwise the blocking `show…` call below would wait
    // for ever.
    dialogtest::whenModalShown([&window](QDialog* d) {
        EXPECT_EQ(d->parentWidget(), &window);
        EXPECT_EQ(d->windowTitle(), "Screenshot");
        auto* message = d->findChild<QLabel*>(QStringLiteral("standaloneMessageDialogMessage"));
        ASSERT_NE(message, nullptr);
        // The message is rebuilt from the screenshot pattern with the whole path captured.
        EXPECT_EQ(message->text(), "Screenshot saved: /home/reader/Downloads/dicom-snapshot-20240301-101500.png");
        EXPECT_EQ(d->findChildren<QPushButton*>().size(), 1);
        uitest::saveGrab(d, QStringLiteral("localized-notice-en"));
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("standaloneMessageDialogConfirmButton")),
                          Qt::LeftButton);
    });
    // The title goes through the same localization as the message: "截图" becomes "Screenshot".
    showLocalizedMessageDialog(&window, 0, QStringLiteral("截图"),
                               QStringLiteral("已保存截图：/home/reader/Downloads/dicom-snapshot-20240301-101500.png"));

    // A failure's technical text never reaches the dialog.
    dialogtest::whenModalShown([](QDialog* d) {
        auto* message = d->findChild<QLabel*>(QStringLiteral("standaloneMessageDialogMessage"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), "The operation failed. Please try again later.");
        // The title is a known literal and is translated even while the message is masked.
        EXPECT_EQ(d->windowTitle(), "Apply segmentation");
        dialogtest::pressKey(d, Qt::Key_Escape);
    });
    uitest::WarningCollector warnings;
    showLocalizedMessageDialog(&window, 2, QStringLiteral("应用分割"), QStringLiteral("vtkImageData: no scalars"));
    // Exactly one warning, from masking the message. The title, being a literal, logs nothing.
    EXPECT_EQ(warnings.messages.size(), 1);
}

TEST_F(StandaloneDialogMessagesTest, TheConfirmationAnswersTrueOnlyThroughConfirm)
{
    QWidget window;
    window.resize(900, 600);
    showWindow(&window);
    const QString title = QStringLiteral("删除分组");
    // A group sentence whose impact part holds two items. Its English form below shows that the
    // summary is localized inside the pattern.
    const QString message =
        QStringLiteral("该分组包含 2 个序列，并关联 3 条测量记录、1 条本地笔记。继续删除会同时移除关联的本地数据。是否继续？");

    dialogtest::whenModalShown([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Delete group");
        EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("standaloneMessageDialogMessage"))->text(),
                  "This group contains 2 series and is associated with 3 measurement records, 1 local note. "
                  "Continuing will also remove the associated local data. Continue?");
        auto* cancel = d->findChild<QPushButton*>(QStringLiteral("standaloneMessageDialogCancelButton"));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), "Cancel");
        uitest::saveGrab(d, QStringLiteral("localized-confirm-en"));
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    // Cancel answers false.
    EXPECT_FALSE(showLocalizedConfirmDialog(&window, title, message));

    dialogtest::whenModalShown([](QDialog* d) { d->close(); });
    // Closing the window without a button also answers false.
    EXPECT_FALSE(showLocalizedConfirmDialog(&window, title, message));

    // In zh-Hans the title and message appear exactly as the handler wrote them. Only the confirm
    // button answers true.
    use("zh-Hans");
    dialogtest::whenModalShown([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), title);
        EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("standaloneMessageDialogMessage"))->text(), message);
        uitest::saveGrab(d, QStringLiteral("localized-confirm-zh"));
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("standaloneMessageDialogConfirmButton")),
                          Qt::LeftButton);
    });
    EXPECT_TRUE(showLocalizedConfirmDialog(&window, title, message));
}

// The question with three answers: each button gives its own answer, Escape or closing gives
// none, Return the confirm button's; in the longest language the buttons keep their texts whole.
TEST_F(StandaloneDialogMessagesTest, TheChoiceAnswersWithTheButtonPressed)
{
    QWidget window;
    window.resize(900, 600);
    showWindow(&window);
    const QString title = QStringLiteral("未保存的分割");
    const QString message = QStringLiteral("2 个分割的更改未保存到本地影像库，关闭后将丢失。可以先将它们导出为 NIfTI 文件。");
    // The button texts are looked up when `ask` runs, so they follow the language active at that
    // moment.
    const auto ask = [&] {
        return showLocalizedChoiceDialog(&window, title, message, text("dialog.unsavedSegmentations.export"),
                                         text("dialog.unsavedSegmentations.discard"));
    };
    // Returns a hook that clicks the button with the given object name, failing the test if the
    // button is missing.
    const auto press = [](const char* name) {
        return [name](QDialog* d) {
            auto* button = d->findChild<QPushButton*>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            QTest::mouseClick(button, Qt::LeftButton);
        };
    };
    using Answer = app::standalone::ui::StandaloneMessageDialog::Answer;
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        use(language);
        dialogtest::whenModalShown([&](QDialog* d) {
            EXPECT_EQ(d->windowTitle(), text("dialog.message.unsavedSegmentations"));
            // The cancel button's text comes from the common cancel key, although `ask` passes
            // only two button texts.
            for (const auto& [name, key] : {std::pair{"standaloneMessageDialogConfirmButton", "dialog.unsavedSegmentations.export"},
                                            std::pair{"standaloneMessageDialogAlternativeButton", "dialog.unsavedSegmentations.discard"},
                                            std::pair{"standaloneMessageDialogCancelButton", "dialog.common.cancel"}}) {
                auto* button = d->findChild<QPushButton*>(QString::fromLatin1(name));
                ASSERT_NE(button, nullptr) << name;
                EXPECT_EQ(button->text(), text(key));
                // The button must be at least as wide as its text, so the label is not clipped.
                EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text())) << name;
            }
            uitest::saveGrab(d, QStringLiteral("localized-choice-%1").arg(QString::fromLatin1(language)));
            press("standaloneMessageDialogAlternativeButton")(d);
        });
        EXPECT_EQ(ask(), Answer::Alternative);
    }
    // After the loop the language is German, so these answers are checked with German buttons.
    dialogtest::whenModalShown(press("standaloneMessageDialogConfirmButton"));
    EXPECT_EQ(ask(), Answer::Confirmed);
    dialogtest::whenModalShown(press("standaloneMessageDialogCancelButton"));
    EXPECT_EQ(ask(), Answer::Cancelled);
    dialogtest::whenModalShown([](QDialog* d) { dialogtest::pressKey(d, Qt::Key_Escape); });
    EXPECT_EQ(ask(), Answer::Cancelled);
    // Return gives the confirm button's answer, so the confirm button acts as the default.
    dialogtest::whenModalShown([](QDialog* d) { dialogtest::pressKey(d, Qt::Key_Return); });
    EXPECT_EQ(ask(), Answer::Confirmed);
}

} // namespace
