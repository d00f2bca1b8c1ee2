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
#include "tests/e2e/E2eShownTexts.h"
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
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocumentFragment>

using e2e::Driver;

namespace {

// Texts neither in the table nor data: data are the files' own values (passed by the journey)
// and texts of numbers, dates, measures and shortcut keys.
QStringList unexplainedTexts(const QStringList& texts, const QStringList& data)
{
    static const e2e::TableTexts table(2);
    static const QRegularExpression numeric(QStringLiteral("\\d"));
    static const QRegularExpression keys(QStringLiteral("^([A-Z0-9+ ,/←↑→↓-]{1,12}|Ctrl|Alt|Shift)$"));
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

    e2e::openSettings(driver);
    e2e::chooseLanguage(driver, QStringLiteral("en"));
    driver.shot(QStringLiteral("settings-english"));
    QStringList texts = e2e::shownTexts(driver.window()).whole;

    // The Shortcuts page names the modifiers as Linux does, each key cap whole.
    SettingsPage* page = driver.window()->settingsPage();
    const auto sectionButton = [page](int index) -> QPushButton* {
        for (QPushButton* button : page->findChildren<QPushButton*>(QStringLiteral("settingsSectionButton"))) {
            if (button->property("sectionIndex").toInt() == index) return button;
        }
        return nullptr;
    };
    ASSERT_NE(sectionButton(1), nullptr);
    Driver::click(sectionButton(1));
    Driver::settle();
    QStringList caps;
    QStringList cutCaps;
    for (QLabel* cap : page->findChildren<QLabel*>(QStringLiteral("settingsShortcutKeycap"))) {
        if (!cap->isVisible()) continue;
        caps << cap->text();
        const QRect onPage(cap->mapTo(page, QPoint()), cap->size());
        const QRect area(QPoint(), cap->parentWidget()->parentWidget()->size());
        if (cap->fontMetrics().horizontalAdvance(cap->text()) > cap->contentsRect().width() ||
            !area.contains(QRect(cap->mapTo(cap->parentWidget()->parentWidget(), QPoint()), cap->size())) ||
            !page->rect().contains(onPage))
            cutCaps << cap->text();
    }
    driver.report(QStringLiteral("shortcutKeyCaps"), QJsonArray::fromStringList(caps));
    driver.report(QStringLiteral("cutKeyCaps"), QJsonArray::fromStringList(cutCaps));
    driver.shot(QStringLiteral("settings-shortcuts-english"));
    texts << e2e::shownTexts(driver.window()).whole;
    Driver::click(sectionButton(0)); // the language choice is there when the page opens again
    Driver::settle();
    e2e::backToLibrary(driver);
    // The library page with each right-panel tab shown once.
    auto* tabs = driver.window()->findChild<StandaloneRightPanelTabs*>();
    ASSERT_NE(tabs, nullptr);
    for (int tab = 0; tab < 3; ++tab) {
        Driver::click(tabs, Qt::LeftButton, tabs->tabRect(tab).center());
        Driver::settle();
        texts << e2e::shownTexts(driver.window()).whole;
    }
    driver.shot(QStringLiteral("library-english"));
    texts.removeDuplicates();
    QStringList chinese;
    for (const QString& shown : texts) {
        if (e2e::hasCjk(shown)) chinese << shown;
    }
    driver.report(QStringLiteral("englishTexts"), QJsonArray::fromStringList(texts));
    driver.report(QStringLiteral("chineseInEnglish"), QJsonArray::fromStringList(chinese));
    driver.report(QStringLiteral("unexplainedInEnglish"), QJsonArray::fromStringList(unexplainedTexts(texts, data)));
    EXPECT_EQ(tabs->tabTitles(), (QStringList{text("right.tabs.info"), text("right.tabs.measurements"),
                                              text("right.tabs.segmentation")}));
    EXPECT_EQ(tabs->tabTitles().value(0), QStringLiteral("Info")) << "tab 0 is " << tabs->tabTitles().value(0).toStdString();

    // And back to Simplified Chinese.
    e2e::openSettings(driver);
    e2e::chooseLanguage(driver, QStringLiteral("zh-Hans"));
    e2e::backToLibrary(driver);
    EXPECT_EQ(tabs->tabTitles(), (QStringList{text("right.tabs.info"), text("right.tabs.measurements"),
                                              text("right.tabs.segmentation")}));
    EXPECT_TRUE(e2e::hasCjk(tabs->tabTitles().value(0)));
    const QString importCaption = driver.topButton(ui::topbar::kImportButtonId)->text();
    EXPECT_EQ(importCaption, text("top.import"));
    EXPECT_TRUE(e2e::hasCjk(importCaption)) << importCaption.toStdString();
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
    // Ctrl as Linux names it, never the symbols of another platform.
    const QJsonArray caps = result.report.value(QStringLiteral("shortcutKeyCaps")).toArray();
    EXPECT_TRUE(caps.contains(QStringLiteral("Ctrl"))) << QJsonDocument(caps).toJson().toStdString();
    for (const QJsonValue& cap : caps) {
        EXPECT_FALSE(cap.toString().contains(QRegularExpression(QStringLiteral("[⌘⌥⇧⌃]")))) << cap.toString().toStdString();
    }
    EXPECT_EQ(result.report.value(QStringLiteral("cutKeyCaps")).toArray(), QJsonArray());
}
