// Journey 8: the interface in every language but Simplified Chinese, with the 3D volume window and
// the 3D segmentation window open and a grid cell without a series. In each language every text
// the main window, the settings page and both 3D windows show (held or painted, the viewports'
// status labels included) is free of Chinese left behind: no CJK at all in the Latin-script
// languages, no Han ideograph in Korean, and no Simplified Chinese text of the table that the
// language does not share in Japanese and Traditional Chinese; every top-bar caption is painted
// whole, inside the window, over no other button. After the library is cleared the emptied cells
// speak the language too, and the cell that never held a series still says so after MPR.
#include "render/core/stack/StackViewport.h"
#include "services/language/LanguageService.h"
#include "services/language/TextTable.h"
#include "tests/e2e/E2eData.h"
#include "tests/e2e/E2eDriver.h"
#include "tests/e2e/E2eSession.h"
#include "tests/e2e/E2eShownTexts.h"
#include "tests/e2e/E2eSteps.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/rightPanel/StandaloneRightPanelTabs.h"
#include "ui/settings/SettingsPage.h"
#include "ui/topbar/TopBarButtonIds.h"
#include "ui/topbar/TopNavToolButton.h"
#include "ui/topbar/TopPanel.h"
#include "ui/volume3d/Segmentation3DWindow.h"
#include "ui/volume3d/Volume3DWindow.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>

using e2e::Driver;

namespace {

struct Language {
    const char* code;
    int column; // of the interface text table
};

// Every language of the table but Simplified Chinese; Korean last, the library is cleared in it.
const Language kLanguages[] = {{"en", 2}, {"ja", 3}, {"zh-Hant", 4}, {"es", 5},
                               {"fr", 6}, {"de", 7}, {"pt", 8},      {"ko", 9}};

QString tableText(const char* key, int column)
{
    for (const services::TextTableRow& row : services::buildTextTable()) {
        if (row.key == QLatin1String(key)) return row.column(column);
    }
    return {};
}

bool isData(const QString& text, const QStringList& data)
{
    for (const QString& value : data) {
        if (value.isEmpty()) continue;
        if (text.contains(value, Qt::CaseInsensitive) || value.contains(text, Qt::CaseInsensitive)) return true;
    }
    return false;
}

// Texts that are Chinese left behind in the language.
QStringList chineseLeftBehind(const e2e::ShownTexts& shown, const Language& language, const QStringList& data)
{
    const QString code = QString::fromLatin1(language.code);
    const bool latinScript = code != QLatin1String("ja") && code != QLatin1String("zh-Hant") && code != QLatin1String("ko");
    const QSet<QString> chineseOnly = e2e::simplifiedChineseOnly(language.column);
    QStringList found;
    for (const QString& text : shown.all()) {
        if (isData(text, data)) continue;
        // Painted runs are pieces of lines cut at script changes, so only whole texts are compared
        // with the table's.
        const bool wrong = (latinScript && e2e::hasCjk(text)) || (code == QLatin1String("ko") && e2e::hasHan(text)) ||
                           (shown.whole.contains(text) && chineseOnly.contains(text));
        if (wrong) found << text;
    }
    return found;
}

QWidget* shownSection(SettingsPage* page, int index)
{
    for (QPushButton* button : page->findChildren<QPushButton*>(QStringLiteral("settingsSectionButton"))) {
        if (button->property("sectionIndex").toInt() == index) return button;
    }
    return nullptr;
}

// The settings page with each of its sections shown once, the general one (with the language
// choice) last.
e2e::ShownTexts settingsTexts(Driver& driver)
{
    e2e::ShownTexts shown;
    SettingsPage* page = driver.window()->settingsPage();
    for (const int section : {1, 3, 0}) {
        QWidget* button = shownSection(page, section);
        EXPECT_NE(button, nullptr) << "no settings section " << section;
        if (!button) continue;
        Driver::click(button);
        Driver::settle();
        shown.append(e2e::shownTexts(driver.window()));
    }
    return shown;
}

// Top-bar buttons whose caption is not painted whole, that reach outside the window or that
// overlap another button.
QStringList cutTopBarCaptions(Driver& driver)
{
    QStringList cut;
    QList<QRect> taken;
    for (TopNavToolButton* button : driver.window()->topPanel()->findChildren<TopNavToolButton*>()) {
        if (!button->isVisible()) continue;
        const QRect rect(button->mapTo(driver.window(), QPoint()), button->size());
        const QStringList painted = e2e::shownTexts(button).painted;
        if (!painted.contains(button->text())) cut << button->text() + QStringLiteral(" painted as ") + painted.join(u'|');
        if (!driver.window()->rect().contains(rect)) cut << button->text() + QStringLiteral(" outside the window");
        for (const QRect& other : taken) {
            if (rect.intersects(other)) cut << button->text() + QStringLiteral(" over another button");
        }
        taken << rect;
    }
    return cut;
}

// The library page with each right-panel tab shown once.
e2e::ShownTexts libraryTexts(Driver& driver)
{
    e2e::ShownTexts shown;
    auto* tabs = driver.window()->findChild<StandaloneRightPanelTabs*>();
    EXPECT_NE(tabs, nullptr);
    if (!tabs) return shown;
    for (int tab = 0; tab < 3; ++tab) {
        Driver::click(tabs, Qt::LeftButton, tabs->tabRect(tab).center());
        Driver::settle();
        shown.append(e2e::shownTexts(driver.window()));
    }
    return shown;
}

void openBothWindows(Driver& driver)
{
    // More cells than the library has series: the last one has none.
    e2e::chooseGridLayout(driver, 3, 3);
    ASSERT_NE(driver.cellViewport(3, 3), nullptr);
    EXPECT_TRUE(Driver::waitFor([&] { return driver.cellViewport(3, 3)->isStatusOverlayShown(); }))
        << "the cell without a series shows no status";

    ASSERT_FALSE(e2e::createSegmentationAndPaint(driver, 1).isEmpty());
    QPushButton* show3d = nullptr;
    for (QWidget* card : e2e::segmentationCards(driver)) {
        for (QPushButton* button : card->findChildren<QPushButton*>(QStringLiteral("segmentationShow3DButton"))) {
            if (button->isVisible()) show3d = button;
        }
    }
    ASSERT_NE(show3d, nullptr) << "the segmentation card offers no 3D view";
    Driver::click(show3d);
    ASSERT_TRUE(Driver::waitFor([] { return Driver::shownWindow<Segmentation3DWindow>() != nullptr; }, 60000))
        << "no 3D segmentation window";

    driver.clickTopButton(ui::topbar::kVolume3dButtonId);
    ASSERT_TRUE(Driver::waitFor([] { return Driver::shownWindow<Volume3DWindow>() != nullptr; }, 60000))
        << "no 3D volume window";
    Driver::settle();
}

} // namespace

E2E_PHASE(journey8_all_languages)
{
    const QStringList data = driver.parameter(QStringLiteral("data")).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_TRUE(driver.waitForImage(1, 1));
    // English before anything is made: a new segmentation is named in the language of the moment,
    // and its name is the user's data from then on.
    e2e::openSettings(driver);
    e2e::chooseLanguage(driver, QStringLiteral("en"));
    e2e::backToLibrary(driver);
    openBothWindows(driver);
    if (::testing::Test::HasFatalFailure()) return;

    QJsonObject leftBehind;
    QJsonObject counts;
    QJsonObject cutCaptions;
    for (const Language& language : kLanguages) {
        const QString code = QString::fromLatin1(language.code);
        e2e::openSettings(driver);
        e2e::chooseLanguage(driver, code);
        e2e::ShownTexts shown = settingsTexts(driver);
        e2e::backToLibrary(driver);
        shown.append(libraryTexts(driver));
        for (QWidget* window : {static_cast<QWidget*>(Driver::shownWindow<Volume3DWindow>()),
                                static_cast<QWidget*>(Driver::shownWindow<Segmentation3DWindow>())}) {
            EXPECT_NE(window, nullptr) << "a 3D window closed in " << language.code;
            if (window) shown.append(e2e::shownTexts(window));
        }
        // The empty cell's status speaks the language.
        EXPECT_EQ(driver.cellViewport(3, 3)->statusText(),
                  services::LanguageService::instance().text(QStringLiteral("viewport.status.seriesNotLoaded")));
        leftBehind.insert(code, QJsonArray::fromStringList(chineseLeftBehind(shown, language, data)));
        counts.insert(code, int(shown.all().size()));
        cutCaptions.insert(code, QJsonArray::fromStringList(cutTopBarCaptions(driver)));
        // The bar as it paints itself: on the screen the 3D windows lie over part of it.
        driver.window()->topPanel()->grab().save(driver.outputDir() + QStringLiteral("/top-bar-") + code +
                                                 QStringLiteral(".png"));
        driver.shot(QStringLiteral("library-") + code);
        for (QWidget* window : {static_cast<QWidget*>(Driver::shownWindow<Volume3DWindow>()),
                                static_cast<QWidget*>(Driver::shownWindow<Segmentation3DWindow>())}) {
            if (!window) continue;
            window->raise();
            Driver::settle();
            driver.shot(QString::fromLatin1(window->metaObject()->className()) + QLatin1Char('-') + code, window);
        }
    }

    // Cleared in the last language: the cells that showed the series are empty now.
    e2e::openSettings(driver);
    QWidget* storage = shownSection(driver.window()->settingsPage(), 3);
    ASSERT_NE(storage, nullptr);
    Driver::click(storage);
    QPushButton* clear = nullptr;
    ASSERT_TRUE(Driver::waitFor([&] {
        for (QPushButton* button :
             driver.window()->settingsPage()->findChildren<QPushButton*>(QStringLiteral("settingsSecondaryActionButton"))) {
            if (button->isVisible()) clear = button;
        }
        return clear != nullptr;
    }));
    e2e::confirmNextMessageDialog(driver, QStringLiteral("clearConfirmation"));
    Driver::click(clear);
    ASSERT_TRUE(Driver::waitFor([&] { return driver.window()->leftPanel()->currentPage() == 0; }, 30000));
    e2e::backToLibrary(driver);
    const Language& last = kLanguages[std::size(kLanguages) - 1];
    leftBehind.insert(QStringLiteral("cleared"),
                      QJsonArray::fromStringList(chineseLeftBehind(libraryTexts(driver), last, data)));
    driver.report(QStringLiteral("cellAfterClearing"), driver.cellViewport(1, 1)->statusText());
    driver.shot(QStringLiteral("cleared"));

    // MPR with the emptied library and back to the grid: the cell that never held a series still
    // says so, on the screen.
    driver.clickTopButton(ui::topbar::kMprButtonId);
    EXPECT_TRUE(Driver::waitFor([&] { return driver.window()->centerViewPanel()->currentMode() == CenterViewMode::Mpr; }));
    driver.clickTopButton(ui::topbar::kBrowseModeButtonId);
    EXPECT_TRUE(
        Driver::waitFor([&] { return driver.window()->centerViewPanel()->currentMode() == CenterViewMode::Default; }));
    Driver::settle();
    render::core::StackViewport* neverFilled = driver.cellViewport(3, 3);
    const QStringList shownAfterMpr = e2e::shownTexts(driver.window()).whole;
    driver.report(QStringLiteral("emptyCellAfterMpr"),
                  neverFilled->isVisible() && neverFilled->isStatusOverlayShown() &&
                          shownAfterMpr.contains(neverFilled->statusText())
                      ? neverFilled->statusText()
                      : QString());
    driver.shot(QStringLiteral("cleared-after-mpr"));

    driver.report(QStringLiteral("leftBehind"), leftBehind);
    driver.report(QStringLiteral("counts"), counts);
    driver.report(QStringLiteral("cutCaptions"), cutCaptions);
}

TEST(Journey8, EveryLanguageButChineseShowsNoChineseLeftBehind)
{
    e2e::Session session(QStringLiteral("journey8-all-languages"));
    e2e::importIntoLibrary({e2e::generatedCtFolder()});
    if (HasFailure()) return;
    // The files' own values, which the window shows as they are.
    const e2e::ToolOutput values = session.python(QStringLiteral(R"(
import sys, glob, pydicom
seen = set()
for name in sorted(glob.glob(sys.argv[1] + "/*.dcm")):
    ds = pydicom.dcmread(name, stop_before_pixels=True)
    for element in ds.iterall():
        if element.VR in ("PN", "LO", "SH", "ST", "LT", "UT", "CS", "DA", "TM", "DS", "IS"):
            value = str(element.value or "").strip()
            if value:
                seen.add(value)
                seen.add(value.replace("^", " ").strip())
print("\n".join(sorted(seen)))
)"),
                                                  {e2e::generatedCtFolder()});
    ASSERT_EQ(values.exitCode, 0) << values.err.toStdString();

    const e2e::StartResult result =
        session.start(QStringLiteral("journey8_all_languages"), {{QStringLiteral("data"), values.out}}, 600000);
    E2E_EXPECT_STARTED_WELL(result);
    const QJsonObject leftBehind = result.report.value(QStringLiteral("leftBehind")).toObject();
    for (const Language& language : kLanguages) {
        const QString code = QString::fromLatin1(language.code);
        ASSERT_TRUE(leftBehind.contains(code)) << "the journey did not reach " << language.code;
        EXPECT_EQ(leftBehind.value(code).toArray(), QJsonArray()) << "Chinese left behind in " << language.code;
        EXPECT_EQ(result.report.value(QStringLiteral("cutCaptions")).toObject().value(code).toArray(), QJsonArray())
            << "top-bar captions not shown whole in " << language.code;
        EXPECT_GT(result.report.value(QStringLiteral("counts")).toObject().value(code).toInt(), 40) << language.code;
    }
    EXPECT_EQ(leftBehind.value(QStringLiteral("cleared")).toArray(), QJsonArray()) << "Chinese left after clearing";
    EXPECT_EQ(result.report.value(QStringLiteral("cellAfterClearing")).toString(),
              tableText("viewport.status.emptyStack", kLanguages[std::size(kLanguages) - 1].column));
    EXPECT_EQ(result.report.value(QStringLiteral("emptyCellAfterMpr")).toString(),
              tableText("viewport.status.seriesNotLoaded", kLanguages[std::size(kLanguages) - 1].column));
}
