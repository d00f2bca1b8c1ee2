// Journey 7: the language switched to English on the settings page and back to Simplified
// Chinese. In English every text the window's widgets show (labels, buttons, tooltips, tabs,
// placeholders), on the settings page and on the library page, is an English text of the
// language table or data read from the files; back in Chinese the tabs and the top bar are in
// Chinese again.
#include "services/language/LanguageService.h"
#include "services/language/TextTable.h"
#include "tests/e2e/E2eData.h"
#include "tests/e2e/E2eDriver.h"
#include "tests/e2e/E2eSession.h"
#include "tests/e2e/E2eSteps.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"
#include "ui/rightPanel/StandaloneRightPanelTabs.h"
#include "ui/settings/SettingsPage.h"
#include "ui/topbar/TopBarButtonIds.h"
#include "ui/topbar/TopNavToolButton.h"
#include "ui/topbar/TopPanel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocumentFragment>

using e2e::Driver;

namespace {

bool hasCjk(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
    }
    return false;
}

// Every text shown by the visible widgets under root.
QStringList shownTexts(QWidget* root)
{
    QStringList texts;
    const auto add = [&](const QString& text) {
        const QString plain = text.contains(QLatin1Char('<')) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
        if (!plain.trimmed().isEmpty()) texts << plain.trimmed();
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisible()) continue;
        add(widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget)) add(label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(button->text().remove(QLatin1Char('&')));
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) add(edit->placeholderText());
        if (auto* button = qobject_cast<TopNavToolButton*>(widget)) add(button->text());
        if (auto* tabs = qobject_cast<StandaloneRightPanelTabs*>(widget)) {
            for (const QString& title : tabs->tabTitles()) add(title);
        }
    }
    texts.removeDuplicates();
    return texts;
}

// Whether the text is an English text of the table: literally, through its %N placeholders,
// or cut short with an ellipsis.
class EnglishTable {
public:
    EnglishTable()
    {
        for (const services::TextTableRow& row : services::buildTextTable()) {
            const QString text = row.en.trimmed();
            if (text.isEmpty()) continue;
            literals.insert(text);
            if (text.contains(QRegularExpression(QStringLiteral("%\\d")))) {
                QString pattern = QRegularExpression::escape(text);
                pattern.replace(QRegularExpression(QStringLiteral("%\\d+")), QStringLiteral(".*"));
                patterns << QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"),
                                               QRegularExpression::DotMatchesEverythingOption);
            }
        }
    }
    bool explains(const QString& text) const
    {
        if (literals.contains(text)) return true;
        for (const QRegularExpression& pattern : patterns) {
            if (pattern.match(text).hasMatch()) return true;
        }
        if (text.endsWith(QChar(0x2026))) {
            const QString start = text.chopped(1);
            for (const QString& literal : literals) {
                if (literal.startsWith(start)) return true;
            }
        }
        return false;
    }

private:
    QSet<QString> literals;
    QList<QRegularExpression> patterns;
};

// Texts neither in the table nor data: data are the files' own values (passed by the journey)
// and texts of numbers, dates, measures and shortcut keys.
QStringList unexplainedTexts(const QStringList& texts, const QStringList& data)
{
    static const EnglishTable table;
    static const QRegularExpression numeric(QStringLiteral("\\d"));
    static const QRegularExpression keys(QStringLiteral("^[A-Z0-9⌘⌥⇧⌃+ ,/-]{1,12}$"));
    QStringList unexplained;
    for (const QString& text : texts) {
        if (table.explains(text) || text.contains(numeric) || keys.match(text).hasMatch()) continue;
        bool isData = false;
        for (const QString& value : data) {
            if (!value.isEmpty() && text.contains(value, Qt::CaseInsensitive)) isData = true;
        }
        if (!isData) unexplained << text;
    }
    return unexplained;
}

void chooseLanguage(Driver& driver, const QString& code)
{
    SettingsPage* page = driver.window()->settingsPage();
    QWidget* select = nullptr;
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        if (QByteArray(widget->metaObject()->className()).endsWith("SettingsSelectButton") && widget->isVisible()) {
            select = widget;
            break;
        }
    }
    ASSERT_NE(select, nullptr) << "no language select on the settings page";
    Driver::click(select);
    QListWidget* list = nullptr;
    ASSERT_TRUE(Driver::waitFor([&] {
        for (QFrame* popup : select->findChildren<QFrame*>(QStringLiteral("settingsSelectPopup"))) {
            if (popup->isVisible()) list = popup->findChild<QListWidget*>();
        }
        return list != nullptr;
    })) << "the language list did not open";
    driver.shot(QStringLiteral("language-list"));
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        bool matches = false;
        for (int role = Qt::UserRole; role < Qt::UserRole + 8; ++role) {
            if (item->data(role).toString() == code) matches = true;
        }
        if (!matches) continue;
        list->scrollToItem(item);
        Driver::click(list->viewport(), Qt::LeftButton, list->visualItemRect(item).center());
        break;
    }
    ASSERT_TRUE(Driver::waitFor([&] { return services::LanguageService::instance().activeLanguage() == code; }))
        << "the language is " << services::LanguageService::instance().activeLanguage().toStdString();
    Driver::settle();
}

void openSettings(Driver& driver)
{
    driver.clickTopButton(ui::topbar::kSettingButtonId);
    ASSERT_TRUE(Driver::waitFor([&] { return driver.window()->isSettingsPageVisible(); })) << "no settings page";
    Driver::settle();
}

void backToLibrary(Driver& driver)
{
    auto* back = driver.window()->settingsPage()->findChild<QPushButton*>(QStringLiteral("settingsBackButton"));
    ASSERT_NE(back, nullptr);
    Driver::click(back);
    ASSERT_TRUE(Driver::waitFor([&] { return !driver.window()->isSettingsPageVisible(); }));
    Driver::settle();
}

QString text(const char* key)
{
    return services::LanguageService::instance().text(QString::fromLatin1(key));
}

} // namespace

E2E_PHASE(journey7_language)
{
    const QStringList data = driver.parameter(QStringLiteral("data")).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_TRUE(driver.waitForImage(1, 1));
    driver.report(QStringLiteral("startLanguage"), services::LanguageService::instance().activeLanguage());

    openSettings(driver);
    chooseLanguage(driver, QStringLiteral("en"));
    driver.shot(QStringLiteral("settings-english"));
    QStringList texts = shownTexts(driver.window());
    backToLibrary(driver);
    // The library page with each right-panel tab shown once.
    auto* tabs = driver.window()->findChild<StandaloneRightPanelTabs*>();
    ASSERT_NE(tabs, nullptr);
    for (int tab = 0; tab < 3; ++tab) {
        Driver::click(tabs, Qt::LeftButton, tabs->tabRect(tab).center());
        Driver::settle();
        texts << shownTexts(driver.window());
    }
    driver.shot(QStringLiteral("library-english"));
    texts.removeDuplicates();
    QStringList chinese;
    for (const QString& shown : texts) {
        if (hasCjk(shown)) chinese << shown;
    }
    driver.report(QStringLiteral("englishTexts"), QJsonArray::fromStringList(texts));
    driver.report(QStringLiteral("chineseInEnglish"), QJsonArray::fromStringList(chinese));
    driver.report(QStringLiteral("unexplainedInEnglish"), QJsonArray::fromStringList(unexplainedTexts(texts, data)));
    EXPECT_EQ(tabs->tabTitles(), (QStringList{text("right.tabs.info"), text("right.tabs.measurements"),
                                              text("right.tabs.segmentation")}));
    EXPECT_EQ(tabs->tabTitles().value(0), QStringLiteral("Info")) << "tab 0 is " << tabs->tabTitles().value(0).toStdString();

    // And back to Simplified Chinese.
    openSettings(driver);
    chooseLanguage(driver, QStringLiteral("zh-Hans"));
    backToLibrary(driver);
    EXPECT_EQ(tabs->tabTitles(), (QStringList{text("right.tabs.info"), text("right.tabs.measurements"),
                                              text("right.tabs.segmentation")}));
    EXPECT_TRUE(hasCjk(tabs->tabTitles().value(0)));
    const QString importCaption = driver.topButton(ui::topbar::kImportButtonId)->text();
    EXPECT_EQ(importCaption, text("top.import"));
    EXPECT_TRUE(hasCjk(importCaption)) << importCaption.toStdString();
    driver.shot(QStringLiteral("library-chinese"));
}

TEST(Journey7, EnglishAndBackShowsTheTablesTexts)
{
    e2e::Session session(QStringLiteral("journey7-language"));
    e2e::importIntoLibrary({e2e::generatedCtFolder(), e2e::pydicomFolder()});
    if (HasFailure()) return;
    // The files' own values, which the window shows as they are.
    const e2e::ToolOutput values = session.python(QStringLiteral(R"(
import sys, glob, pydicom
seen = set()
for path in sys.argv[1:]:
    for name in sorted(glob.glob(path + "/*.dcm")):
        ds = pydicom.dcmread(name, stop_before_pixels=True)
        for keyword in ("PatientName", "PatientID", "StudyDescription", "SeriesDescription", "Modality",
                        "InstitutionName", "Manufacturer", "ManufacturerModelName", "BodyPartExamined",
                        "PatientSex", "ReferringPhysicianName", "StationName", "ProtocolName", "AccessionNumber"):
            value = str(ds.get(keyword, "") or "").strip()
            if value:
                seen.add(value)
                seen.add(value.replace("^", " ").strip())
print("\n".join(sorted(seen)))
)"),
                                                  {e2e::generatedCtFolder(), e2e::pydicomFolder()});
    ASSERT_EQ(values.exitCode, 0) << values.err.toStdString();

    const e2e::StartResult result =
        session.start(QStringLiteral("journey7_language"), {{QStringLiteral("data"), values.out}});
    E2E_EXPECT_STARTED_WELL(result);
    EXPECT_EQ(result.report.value(QStringLiteral("chineseInEnglish")).toArray(), QJsonArray())
        << "Chinese texts left in English";
    EXPECT_EQ(result.report.value(QStringLiteral("unexplainedInEnglish")).toArray(), QJsonArray())
        << "texts that are neither the table's English nor data";
    EXPECT_GT(result.report.value(QStringLiteral("englishTexts")).toArray().size(), 20);
}
