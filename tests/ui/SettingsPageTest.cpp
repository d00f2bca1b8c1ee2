/*
 * Tests the settings page: its stylesheet, sidebar and stacked sections, the language select, the
 * general switches with their overlay-dependent rows, the shortcut rows with key caps, pointer
 * selects and key capture, the action buttons and the storage summary. Helpers find widgets by
 * object name or by the end of their class name, and sectionPage finds a page by its sectionIndex
 * property, not by its place in the stack. The fixture sets the language service to English before
 * building the page and restores the earlier language afterwards. Rebuilds replace widgets, so
 * tests call flushDeletes before they search again.
 */
#include "ui/settings/SettingsPage.h"

#include "services/language/LanguageService.h"
#include "tests/ui/SettingsPageTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

#include <memory>

namespace {

QString text(const char* key)
{
    // Looks the key up in whatever language the service has active at the time of the call, so the
    // same key gives different text after a language change.
    return services::LanguageService::instance().text(QString::fromLatin1(key));
}

// Runs old widgets' scheduled deletions so that only the current content remains.
void flushDeletes()
{
    // nullptr applies the flush to every object that has a deferred deletion pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Searches the whole subtree for an exact object name and returns the matches in findChildren
// order.
template <typename T = QWidget>
QList<T*> named(QWidget* root, const char* objectName)
{
    return root->findChildren<T*>(QString::fromLatin1(objectName));
}

// Matches the end of the class name, so a class in a namespace still matches its bare name. The
// search covers the whole subtree.
QList<QWidget*> ofClass(QWidget* root, const char* className)
{
    QList<QWidget*> found;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (QString::fromLatin1(widget->metaObject()->className()).endsWith(QLatin1String(className))) {
            found << widget;
        }
    }
    return found;
}

// Returns nullptr when no page carries the index, as for index 2, or when the page has no stack.
QWidget* sectionPage(SettingsPage& page, int index)
{
    auto* stack = page.findChild<QStackedWidget*>();
    for (int i = 0; stack && i < stack->count(); ++i) {
        if (stack->widget(i)->property("sectionIndex").toInt() == index) return stack->widget(i);
    }
    return nullptr;
}

QStringList labelTexts(QWidget* root, const char* objectName)
{
    QStringList texts;
    for (QLabel* label : named<QLabel>(root, objectName)) texts << label->text();
    return texts;
}

QList<QPushButton*> sectionButtons(SettingsPage& page)
{
    return named<QPushButton>(&page, "settingsSectionButton");
}

// The switch of a general row, found by the row's title.
using settingstest::openPopup;
using settingstest::switchOfRow;

// A list widget takes mouse input on its viewport, so the click goes to the viewport at the centre
// of the item's rectangle.
void clickItem(QListWidget* list, int row)
{
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// The nine switch rows of the general section, by title key, in the order they appear. Tests index
// expectedStates by this order.
const char* const kGeneralSwitchTitles[] = {
    "settings.general.defaultInvertForPtNm.title",     "settings.general.rulerVisible.title",
    "settings.general.viewportOverlay.title",          "settings.general.overlayPatientInfo.title",
    "settings.general.overlayStudyInfo.title",         "settings.general.overlayViewportStatus.title",
    "settings.general.overlayOrientationMarker.title", "settings.general.overlayMousePosition.title",
    "settings.general.overlayMouseValue.title",
};

class SettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The language in use before the test, put back in TearDown.
        previousLanguage = services::LanguageService::instance().configuredLanguage();
        services::LanguageService::instance().applyConfiguredLanguage(QStringLiteral("en"));
        // Built after English is applied, so the page starts with English texts.
        page = std::make_unique<SettingsPage>();
        page->resize(1300, 1000);
    }

    void TearDown() override
    {
        // The page is destroyed and its deferred deletions run before the language is restored.
        page.reset();
        flushDeletes();
        services::LanguageService::instance().applyConfiguredLanguage(previousLanguage);
    }

    void showPage()
    {
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }

    QString previousLanguage;
    std::unique_ptr<SettingsPage> page;
};

TEST_F(SettingsPageTest, FrameHasSidebarSectionsAndExactStyleSheet)
{
    EXPECT_EQ(page->objectName(), QStringLiteral("standaloneSettingsPage"));
    EXPECT_EQ(page->focusPolicy(), Qt::StrongFocus);

    // Every rule of the sheet, selector and declarations as they stand.
    const QList<QPair<QString, QString>> expected = {
        {"#standaloneSettingsPage", "background-color: #111418;"},
        {"#settingsSidebar", "background-color: #191D22; border-right: 1px solid rgba(122, 135, 148, 46);"},
        {"#settingsDetail", "background-color: #111418;"},
        {"QPushButton#settingsBackButton",
         "min-height: 36px;  max-height: 36px;  padding: 0px 12px;  border: none;  border-radius: 6px;  "
         "background-color: transparent;  color: #AEB7C2;  font-size: 12px;  font-weight: 600;  text-align: left;"},
        {"QPushButton#settingsBackButton:hover", "background-color: #20262D; color: #E8EDF2;"},
        {"QPushButton#settingsSectionButton",
         "min-height: 38px;  max-height: 38px;  padding: 0px 12px;  border: none;  border-radius: 5px;  "
         "background-color: transparent;  color: #AEB7C2;  font-size: 13px;  font-weight: 600;  text-align: left;"},
        {"QPushButton#settingsSectionButton:hover", "background-color: #20262D; color: #E8EDF2;"},
        {"QPushButton#settingsSectionButton:checked", "background-color: #202B33; color: #16D4E3;"},
        {"#settingsSectionContent", "background-color: transparent;"},
        {"#settingsSectionHeading", "color: #E8EDF2; font-size: 20px; font-weight: 700;"},
        {"#settingsSectionGroupHeading", "color: #B8C4CE; font-size: 12px; font-weight: 700;"},
        {"#settingsSectionGroupDescription", "color: #7E8995; font-size: 11px; line-height: 16px;"},
        {"#settingsSectionSubheading", "color: #8F9AA7; font-size: 12px;"},
        {"#settingsTable", "background-color: #1A1F25;  border: 1px solid #303640;  border-radius: 6px;"},
        {"#settingsRowTitle", "color: #D7DCE2; font-size: 13px; font-weight: 600;"},
        {"#settingsSettingDescription", "color: #7E8995; font-size: 11px; line-height: 16px;"},
        {"#settingsRowTitle[overlayDependentDisabled=\"true\"]", "color: #697481;"},
        {"#settingsSettingDescription[overlayDependentDisabled=\"true\"]", "color: #59636F;"},
        {"#settingsShortcutDescription", "color: #7E8995; font-size: 11px; line-height: 16px;"},
        {"#settingsShortcutKeycap,#settingsShortcutPointerPill",
         "background-color: #2B3038;  border: 1px solid #46505C;  border-radius: 5px;  color: #C9CCD4;  "
         "font-size: 12px;  font-weight: 600;  text-align: center;"},
        {"#settingsShortcutPointerText", "color: #C9CCD4; font-size: 12px; font-weight: 600;"},
        {"QPushButton#settingsShortcutActionButton",
         "min-width: 52px;  min-height: 28px;  max-height: 28px;  padding: 0px 10px;  border: 1px solid #3E4651;  "
         "border-radius: 5px;  background-color: #242A32;  color: #AEB7C2;  font-size: 12px;  font-weight: 600;"},
        {"QPushButton#settingsShortcutActionButton:hover",
         "color: #E8EDF2; border-color: #566272; background-color: #2A313A;"},
        {"QPushButton#settingsSwitchPreview,QPushButton#settingsSwitchPreviewChecked",
         "border-radius: 9px;  background-color: #2A3038;  border: 1px solid #424B57;  padding: 0px;"},
        {"QPushButton#settingsSwitchPreview:hover", "background-color: #303843;  border-color: #566272;"},
        {"QPushButton#settingsSwitchPreviewChecked", "background-color: #2BA8B5;  border-color: #2BA8B5;"},
        {"QPushButton#settingsSwitchPreviewChecked:hover", "background-color: #33B8C6;  border-color: #33B8C6;"},
        {"#settingsSwitchKnob", "border-radius: 7px;  background-color: #EEF4F6;"},
        {"QPushButton#settingsSwitchPreview[overlayDependentDisabled=\"true\"]",
         "background-color: #242A31;  border-color: #353D46;"},
        {"QPushButton#settingsSwitchPreviewChecked[overlayDependentDisabled=\"true\"]",
         "background-color: #145B63;  border-color: #1C7A84;"},
        {"#settingsSwitchKnob[overlayDependentDisabled=\"true\"]", "background-color: #A8B1BA;"},
        {"#settingsConflictLabel", "color: #FFB05C; font-size: 11px;"},
        {"QPushButton#settingsSecondaryActionButton",
         "min-width: 76px;  max-width: 76px;  min-height: 28px;  max-height: 28px;  padding: 0px;  "
         "border: 1px solid rgba(122, 135, 148, 70);  border-radius: 4px;  background-color: #252B33;  "
         "color: #AEB7C2;  font-size: 12px;  font-weight: 600;"},
        {"QPushButton#settingsSecondaryActionButton:disabled", "color: #68737F; border-color: rgba(122, 135, 148, 36);"},
        {"QScrollArea", "background-color: transparent; border: none;"},
        {"QScrollArea QWidget", "background-color: transparent;"},
        {"QScrollBar:vertical", "background: transparent; width: 8px; margin: 2px;"},
        {"QScrollBar::handle:vertical", "background-color: rgba(124, 131, 151, 110); border-radius: 3px; min-height: 36px;"},
        {"QScrollBar::handle:vertical:hover", "background-color: rgba(124, 131, 151, 160);"},
        {"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical", "height: 0px; border: none; background: transparent;"},
        {"QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical", "background: transparent;"},
    };
    // The regex splits the sheet into (selector, declarations) pairs with the surrounding spaces
    // trimmed. Braces cannot occur inside a group, so each rule is matched on its own, and
    // comparing the whole list also checks the order and count of rules.
    QList<QPair<QString, QString>> actual;
    static const QRegularExpression rule(QStringLiteral("\\s*([^{}]+?)\\s*\\{\\s*([^{}]*?)\\s*\\}"));
    for (auto it = rule.globalMatch(page->styleSheet()); it.hasNext();) {
        const auto match = it.next();
        actual.append({match.captured(1), match.captured(2)});
    }
    EXPECT_EQ(actual, expected);

    auto* sidebar = page->findChild<QWidget*>(QStringLiteral("settingsSidebar"));
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->width(), 268);
    auto* back = page->findChild<QPushButton*>(QStringLiteral("settingsBackButton"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->text(), QStringLiteral("← Back"));
    EXPECT_EQ(back->focusPolicy(), Qt::NoFocus);

    // Three sections with indices 0, 1 and 3; no section has index 2. Only the first button starts
    // checked.
    const auto buttons = sectionButtons(*page);
    ASSERT_EQ(buttons.size(), 3);
    const QStringList titles = {"General", "Shortcuts", "Data and storage"};
    const QList<int> indices = {0, 1, 3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buttons[i]->text(), titles[i]);
        EXPECT_EQ(buttons[i]->property("sectionIndex").toInt(), indices[i]);
        EXPECT_TRUE(buttons[i]->isCheckable());
        EXPECT_EQ(buttons[i]->isChecked(), i == 0);
    }
    auto* stack = page->findChild<QStackedWidget*>();
    // Each of the three stacked pages is a scroll area tagged with its section index.
    ASSERT_EQ(stack->count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stack->widget(i)->property("sectionIndex").toInt(), indices[i]);
        EXPECT_NE(qobject_cast<QScrollArea*>(stack->widget(i)), nullptr);
    }
    EXPECT_EQ(page->currentSectionIndex(), 0);
    EXPECT_EQ(labelTexts(sectionPage(*page, 0), "settingsSectionHeading"), QStringList{"General"});

    // The general section: three group cards in order, each row with its title and description.
    QWidget* general = sectionPage(*page, 0);
    EXPECT_EQ(labelTexts(general, "settingsSectionGroupHeading"),
              (QStringList{"Basic", "Image display", "Viewport overlay"}));
    EXPECT_EQ(named(general, "settingsTable").size(), 3);
    // The language row comes first, then the nine switch rows, giving ten titles and ten
    // descriptions.
    QStringList rowTitles = {text("settings.general.language.title")};
    for (const char* key : kGeneralSwitchTitles) rowTitles << text(key);
    EXPECT_EQ(labelTexts(general, "settingsRowTitle"), rowTitles);
    EXPECT_EQ(labelTexts(general, "settingsSettingDescription").size(), 10);
    // No label in the general section can be selected or clicked as text.
    for (QLabel* label : general->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textInteractionFlags(), Qt::NoTextInteraction) << label->text().toStdString();
    }
}

TEST_F(SettingsPageTest, SectionSwitchingAndRebuilding)
{
    auto buttons = sectionButtons(*page);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_EQ(page->currentSectionIndex(), 1);
    EXPECT_FALSE(buttons[0]->isChecked());
    EXPECT_TRUE(buttons[1]->isChecked());

    // The section buttons do not uncheck the open section when it is clicked again.
    QTest::mouseClick(buttons[1], Qt::LeftButton); // clicking the open section keeps it checked
    EXPECT_TRUE(buttons[1]->isChecked());

    // Section 3 is opened, then the language changes and refreshTexts rebuilds the page. The open
    // section must survive the rebuild.
    page->selectSection(3);
    services::LanguageService::instance().applyConfiguredLanguage(QStringLiteral("zh-Hans"));
    page->refreshTexts();
    flushDeletes();
    EXPECT_EQ(page->currentSectionIndex(), 3);
    // The buttons are fetched again because the rebuild replaced them.
    buttons = sectionButtons(*page);
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_FALSE(buttons[0]->isChecked());
    EXPECT_FALSE(buttons[1]->isChecked());
    EXPECT_TRUE(buttons[2]->isChecked());
    EXPECT_EQ(buttons[2]->text(), QStringLiteral("数据与存储"));
    EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("settingsBackButton"))->text(), QStringLiteral("← 返回"));

    page->selectSection(2); // no such page: nothing changes
    EXPECT_EQ(page->currentSectionIndex(), 3);

    // Rebuilding toward index 2, which no page has, shows stack position 0, reports section 0, and
    // leaves every section button unchecked.
    page->rebuildContent(2);
    flushDeletes();
    EXPECT_EQ(page->findChild<QStackedWidget*>()->currentIndex(), 0);
    EXPECT_EQ(page->currentSectionIndex(), 0);
    for (QPushButton* button : sectionButtons(*page)) EXPECT_FALSE(button->isChecked());
}

TEST_F(SettingsPageTest, LanguageSelectOffersOptionsAndReportsEveryChoice)
{
    QStringList chosen;
    page->updateLanguageChangedCallback([&](const QString& code) { chosen << code; });
    // The general section holds exactly one select, the language select.
    const auto selects = ofClass(page.get(), "SettingsSelectButton");
    ASSERT_EQ(selects.size(), 1);
    QWidget* select = selects.first();
    EXPECT_EQ(select->height(), 30);
    EXPECT_GE(select->minimumWidth(), 156);

    // openPopup opens the select's popup and returns its list, or nullptr when no popup opens.
    QListWidget* list = openPopup(select, "settingsSelectPopup");
    ASSERT_NE(list, nullptr);
    // Ten options; the data role UserRole + 1 holds the language code, "auto" first and "ko" last.
    ASSERT_EQ(list->count(), 10);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Follow system"));
    EXPECT_EQ(list->item(0)->data(Qt::UserRole + 1).toString(), QStringLiteral("auto"));
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("English"));
    EXPECT_EQ(list->item(9)->data(Qt::UserRole + 1).toString(), QStringLiteral("ko"));
    // The popup list is 320 px high and as wide as the select.
    EXPECT_EQ(list->height(), 320);
    EXPECT_EQ(list->width(), select->width());

    clickItem(list, 0); // the current choice is reported too
    // Choosing an item hides the popup.
    EXPECT_FALSE(list->parentWidget()->isVisible());
    list = openPopup(select, "settingsSelectPopup");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 10); // refilled, not appended
    clickItem(list, 3);
    // Every click reported its code, including the choice that was already current.
    EXPECT_EQ(chosen, (QStringList{"auto", "ja"}));

    // Unset callback: the page still keeps the choice and does not fail.
    page->updateLanguageChangedCallback({});
    list = openPopup(select, "settingsSelectPopup");
    // With no callback, the click must neither fail nor add to chosen.
    clickItem(list, 1);
    EXPECT_EQ(chosen.size(), 2);
}

TEST_F(SettingsPageTest, LanguageSelectShowsFirstOptionForUnknownCode)
{
    QWidget* select = ofClass(page.get(), "SettingsSelectButton").first();
    // A fixed size makes the grabs of the select comparable as images.
    select->resize(200, 30);
    auto shown = [&](const char* code) {
        // Only the language field is set; every other field keeps its default.
        SettingsGeneralData data;
        data.language = QString::fromLatin1(code);
        page->updateGeneralSettings(data);
        return select->grab().toImage();
    };
    const QImage autoImage = shown("auto");
    const QImage german = shown("de");
    const QImage unknown = shown("nl");
    EXPECT_NE(autoImage, german);
    EXPECT_EQ(unknown, autoImage); // the first option, "Follow system"
    // Pushing the same code again gives the same image.
    EXPECT_EQ(shown("de"), german);
}

TEST_F(SettingsPageTest, SwitchesReportClicksAndFollowPushedSettings)
{
    QList<QPair<QString, bool>> calls;
    // Each recorder stores the name's pointer; string literals live for the whole program, so the
    // pointer stays valid.
    auto record = [&](const char* name) { return [&calls, name](bool on) { calls.append({name, on}); }; };
    page->updateDefaultInvertForPtNmChangedCallback(record("invert"));
    page->updateRulerVisibleChangedCallback(record("ruler"));
    page->updateOverlayMouseValueVisibleChangedCallback(record("mouseValue"));

    for (const char* title : kGeneralSwitchTitles) {
        QPushButton* sw = switchOfRow(*page, title);
        ASSERT_NE(sw, nullptr) << title;
        // By default every switch is on except the invert and ruler switches.
        const bool on = std::string(title).find("defaultInvert") == std::string::npos &&
                        std::string(title).find("rulerVisible") == std::string::npos;
        EXPECT_EQ(sw->isChecked(), on) << title;
        // Each switch is 34 x 18, with its knob at (18, 2) when on and at (2, 2) when off.
        EXPECT_EQ(sw->size(), QSize(34, 18));
        // The object name follows the state, which is how the stylesheet's checked rules apply.
        EXPECT_EQ(sw->objectName(), on ? "settingsSwitchPreviewChecked" : "settingsSwitchPreview");
        auto* knob = sw->findChild<QWidget*>(QStringLiteral("settingsSwitchKnob"));
        ASSERT_NE(knob, nullptr);
        EXPECT_EQ(knob->pos(), on ? QPoint(18, 2) : QPoint(2, 2));
        // The knob ignores the mouse, so clicks on it reach the switch.
        EXPECT_TRUE(knob->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    QPushButton* invert = switchOfRow(*page, "settings.general.defaultInvertForPtNm.title");
    // A click flips the switch and moves its knob right away.
    QTest::mouseClick(invert, Qt::LeftButton);
    EXPECT_EQ(invert->objectName(), QStringLiteral("settingsSwitchPreviewChecked"));
    EXPECT_EQ(invert->findChild<QWidget*>(QStringLiteral("settingsSwitchKnob"))->pos(), QPoint(18, 2));
    QTest::mouseClick(switchOfRow(*page, "settings.general.overlayMouseValue.title"), Qt::LeftButton);
    QTest::mouseClick(switchOfRow(*page, "settings.general.rulerVisible.title"), Qt::LeftButton);
    // Each click reports the new state, in click order: invert on, mouse value off, ruler on.
    const QList<QPair<QString, bool>> expectedCalls = {{"invert", true}, {"mouseValue", false}, {"ruler", true}};
    EXPECT_EQ(calls, expectedCalls);

    // Pushed settings move every control and invoke nothing.
    calls.clear();
    SettingsGeneralData data;
    data.language = QStringLiteral("de");
    data.defaultInvertForPtNm = false;
    data.rulerVisible = false;
    data.overlayPatientInfoVisible = false;
    data.overlayMouseValueVisible = true;
    page->updateGeneralSettings(data);
    EXPECT_TRUE(calls.isEmpty());
    // Follows kGeneralSwitchTitles: invert and ruler false as pushed, patient info false, and
    // every other field at its default of true.
    const bool expectedStates[] = {false, false, true, false, true, true, true, true, true};
    for (int i = 0; i < 9; ++i) {
        QPushButton* sw = switchOfRow(*page, kGeneralSwitchTitles[i]);
        EXPECT_EQ(sw->isChecked(), expectedStates[i]) << kGeneralSwitchTitles[i];
        EXPECT_EQ(sw->findChild<QWidget*>(QStringLiteral("settingsSwitchKnob"))->pos(),
                  expectedStates[i] ? QPoint(18, 2) : QPoint(2, 2));
    }

    // The stored settings survive a rebuild.
    page->refreshTexts();
    flushDeletes();
    EXPECT_FALSE(switchOfRow(*page, "settings.general.overlayPatientInfo.title")->isChecked());
    QListWidget* list = openPopup(ofClass(page.get(), "SettingsSelectButton").first(), "settingsSelectPopup");
    ASSERT_NE(list, nullptr);
}

TEST_F(SettingsPageTest, OverlayMasterDimsDependentRows)
{
    showPage();
    SettingsGeneralData data;
    // The overlay master is switched off; study info is off as well, to show that the dependent
    // rows keep their own states.
    data.viewportOverlayVisible = false;
    data.overlayStudyInfoVisible = false;
    page->updateGeneralSettings(data);

    // The six overlay detail rows depend on the master; the invert, ruler and master rows do not.
    const auto rows = named(page.get(), "settingsOverlayDependentRow");
    ASSERT_EQ(rows.size(), 6);
    for (QWidget* row : rows) {
        // The flag is set on each row and on each descendant, so the stylesheet's
        // overlayDependentDisabled rules match the titles, descriptions, switches and knobs.
        EXPECT_TRUE(row->property("overlayDependentDisabled").toBool());
        for (QWidget* child : row->findChildren<QWidget*>()) {
            EXPECT_TRUE(child->property("overlayDependentDisabled").toBool()) << child->objectName().toStdString();
        }
    }
    QPushButton* patient = switchOfRow(*page, "settings.general.overlayPatientInfo.title");
    EXPECT_TRUE(patient->isChecked()); // keeps its state, only dimmed
    EXPECT_FALSE(switchOfRow(*page, "settings.general.overlayStudyInfo.title")->isChecked());
    // A dimmed switch lets mouse events pass through and shows the arrow cursor.
    EXPECT_TRUE(patient->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(patient->cursor().shape(), Qt::ArrowCursor);
    QPushButton* master = switchOfRow(*page, "settings.general.viewportOverlay.title");
    EXPECT_FALSE(master->property("overlayDependentDisabled").toBool());

    // A real click through the window does not reach a dimmed switch.
    int patientCalls = 0;
    // Set after dimming; it counts any click that still reaches the patient switch.
    page->updateOverlayPatientInfoVisibleChangedCallback([&](bool) { ++patientCalls; });
    auto* scroll = qobject_cast<QScrollArea*>(sectionPage(*page, 0));
    // The scroll area scrolls the switch into view so that the window click below lands on it.
    scroll->ensureWidgetVisible(patient);
    QWindow* window = page->windowHandle();
    // Clicks through the window so that normal hit-testing applies. The point is mapped into the
    // page's coordinates, which are the window's.
    QTest::mouseClick(window, Qt::LeftButton, {}, patient->mapTo(page.get(), QPoint(10, 9)));
    EXPECT_EQ(patientCalls, 0);
    EXPECT_TRUE(patient->isChecked());

    // Switching the master on restores the rows before its callback runs.
    bool rowsEnabledInCallback = false;
    // The callback checks, while it runs, that every row and the patient switch were already
    // restored.
    page->updateViewportOverlayVisibleChangedCallback([&](bool on) {
        EXPECT_TRUE(on);
        rowsEnabledInCallback = true;
        for (QWidget* row : named(page.get(), "settingsOverlayDependentRow")) {
            rowsEnabledInCallback = rowsEnabledInCallback && !row->property("overlayDependentDisabled").toBool();
        }
        rowsEnabledInCallback = rowsEnabledInCallback && !patient->testAttribute(Qt::WA_TransparentForMouseEvents);
    });
    scroll->ensureWidgetVisible(master);
    QTest::mouseClick(window, Qt::LeftButton, {}, master->mapTo(page.get(), QPoint(10, 9)));
    EXPECT_TRUE(rowsEnabledInCallback);
    // The restored switch shows the pointing-hand cursor again.
    EXPECT_EQ(patient->cursor().shape(), Qt::PointingHandCursor);

    scroll->ensureWidgetVisible(patient);
    QTest::mouseClick(window, Qt::LeftButton, {}, patient->mapTo(page.get(), QPoint(10, 9)));
    // With the rows restored, the same click now reaches the patient switch.
    EXPECT_EQ(patientCalls, 1);
}

// A keyboard row in the given group with the keys Ctrl and L.
SettingsShortcutPreviewRowData keyboardRow(const QString& group, const QString& id, const QString& title)
{
    SettingsShortcutPreviewRowData row;
    row.groupTitle = group;
    row.actionId = id;
    row.title = title;
    row.keyboardRow = true;
    row.keyTexts = {QStringLiteral("Ctrl"), QStringLiteral("L")};
    return row;
}

// A pointer row in the image group. The modifier options run 0, 1, 3, 2, and hasModifier is true
// for any modifier other than 0.
SettingsShortcutPreviewRowData pointerRow(const QString& id, int modifier)
{
    SettingsShortcutPreviewRowData row;
    row.groupTitle = text("settings.shortcuts.group.image");
    row.actionId = id;
    row.title = id;
    row.pointerRow = true;
    row.modifier = modifier;
    row.hasModifier = modifier != 0;
    row.modifierOptions = {{0, "无"}, {1, "Ctrl"}, {3, "Alt"}, {2, "Shift"}};
    row.action = 0;
    row.actionOptions = {{0, "Left drag"}, {1, "Right drag"}};
    return row;
}

// The group widgets of the shortcut section, as (heading, descriptions, row titles).
struct ShownGroup {
    QString heading;
    QStringList descriptions;
    QStringList rowTitles;
};

// Each heading's parent is taken as its group, so the groups come in the order findChildren finds
// their headings.
QList<ShownGroup> shownGroups(SettingsPage& page)
{
    QList<ShownGroup> groups;
    QWidget* section = sectionPage(page, 1);
    for (QLabel* heading : named<QLabel>(section, "settingsSectionGroupHeading")) {
        QWidget* group = heading->parentWidget();
        groups.append({heading->text(), labelTexts(group, "settingsSectionGroupDescription"),
                       labelTexts(group, "settingsRowTitle")});
    }
    return groups;
}

TEST_F(SettingsPageTest, ShortcutRowsAreGroupedInOrderOfFirstOccurrence)
{
    // No rows: one "other" group with an empty card.
    auto groups = shownGroups(*page);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].heading, QStringLiteral("Other"));
    EXPECT_TRUE(groups[0].rowTitles.isEmpty());
    EXPECT_EQ(named(sectionPage(*page, 1), "settingsTable").size(), 1);

    const QString image = text("settings.shortcuts.group.image");
    const QString annotation = text("settings.shortcuts.group.annotation");
    const QString common = text("settings.shortcuts.group.common");
    // An empty group title and the Other group's own title fall into the same group. This gives
    // four groups in order of first occurrence: image (A, E), other (B, D), annotation (C) and
    // common (F).
    page->updateShortcutRows({
        keyboardRow(image, "a", "A"),
        keyboardRow(QString(), "b", "B"),
        keyboardRow(annotation, "c", "C"),
        keyboardRow(text("settings.shortcuts.group.other"), "d", "D"),
        keyboardRow(image, "e", "E"),
        keyboardRow(common, "f", "F"),
    });
    flushDeletes();
    groups = shownGroups(*page);
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0].heading, image);
    EXPECT_EQ(groups[0].rowTitles, (QStringList{"A", "E"}));
    EXPECT_EQ(groups[0].descriptions, QStringList{text("settings.shortcuts.group.image.description")});
    EXPECT_EQ(groups[1].heading, QStringLiteral("Other"));
    EXPECT_EQ(groups[1].rowTitles, (QStringList{"B", "D"}));
    // Only the image and common groups carry a description; Other and annotation have none.
    EXPECT_TRUE(groups[1].descriptions.isEmpty());
    EXPECT_EQ(groups[2].heading, annotation);
    EXPECT_TRUE(groups[2].descriptions.isEmpty());
    EXPECT_EQ(groups[3].descriptions, QStringList{text("settings.shortcuts.group.common.description")});
    EXPECT_EQ(groups[3].descriptions.first(),
              QStringLiteral("Controls the settings page, left and right side panels, and tool panel visibility."));
}

TEST_F(SettingsPageTest, KeyCapsPillAndConflict)
{
    // With no key texts, the shortcut text is split on "+" with the spaces trimmed, giving the
    // caps Ctrl and K.
    auto split = keyboardRow(QString(), "split", "Split");
    split.keyTexts.clear();
    split.shortcutText = QStringLiteral(" Ctrl + K ");
    split.description = QStringLiteral("second line");
    auto plusOnly = keyboardRow(QString(), "plus", "Plus");
    plusOnly.keyTexts.clear();
    // A lone "+" is one cap, not a separator.
    plusOnly.shortcutText = QStringLiteral("+");
    // One long key, a clash, pointer text, an icon that cannot be found, and not a keyboard row.
    auto wide = keyboardRow(QString(), "wide", "Wide");
    wide.keyTexts = {QStringLiteral("ABCDEFGHI")};
    wide.hasClash = true;
    wide.pointerActionText = QStringLiteral("Left drag");
    wide.pointerIconName = QStringLiteral("no-such-icon.svg");
    wide.keyboardRow = false;
    page->updateShortcutRows({split, plusOnly, wide});
    flushDeletes();

    // Returns the title label's grandparent as the row, or nullptr for an unknown title.
    auto rowOf = [&](const char* title) -> QWidget* {
        for (QLabel* label : named<QLabel>(sectionPage(*page, 1), "settingsRowTitle")) {
            if (label->text() == QLatin1String(title)) return label->parentWidget()->parentWidget();
        }
        return nullptr;
    };
    QWidget* splitRow = rowOf("Split");
    ASSERT_NE(splitRow, nullptr);
    // A row with a description is 58 px high, and each cap is at least 28 px wide.
    EXPECT_EQ(splitRow->height(), 58);
    EXPECT_EQ(labelTexts(splitRow, "settingsShortcutKeycap"), (QStringList{"Ctrl", "K"}));
    EXPECT_EQ(labelTexts(splitRow, "settingsShortcutDescription"), QStringList{"second line"});
    EXPECT_GE(named<QLabel>(splitRow, "settingsShortcutKeycap").first()->minimumWidth(), 28);
    EXPECT_TRUE(named(splitRow, "settingsConflictLabel").isEmpty());
    // A keyboard row without a clash has no conflict label and exactly one change button.
    EXPECT_EQ(ofClass(splitRow, "ShortcutActionButton").size(), 1);

    // A lone plus sign is the plus key itself.
    QWidget* plus = rowOf("Plus");
    EXPECT_EQ(labelTexts(plus, "settingsShortcutKeycap"), QStringList{"+"});
    EXPECT_TRUE(named(plus, "settingsShortcutDescription").isEmpty());

    QWidget* wideRow = rowOf("Wide");
    const auto caps = named<QLabel>(wideRow, "settingsShortcutKeycap");
    ASSERT_EQ(caps.size(), 1);
    // The long cap's minimum width is 79 and its height 28.
    EXPECT_EQ(caps.first()->minimumWidth(), 79);
    EXPECT_EQ(caps.first()->height(), 28);
    EXPECT_EQ(labelTexts(wideRow, "settingsConflictLabel"), QStringList{"Conflict"});
    EXPECT_EQ(labelTexts(wideRow, "settingsShortcutPointerText"), QStringList{"Left drag"});
    const auto icons = named<QLabel>(wideRow, "settingsShortcutPointerIcon");
    ASSERT_EQ(icons.size(), 1);
    EXPECT_TRUE(icons.first()->pixmap().isNull()); // a missing icon leaves the pill without one
    // A row that is not a keyboard row gets no change button.
    EXPECT_TRUE(ofClass(wideRow, "ShortcutActionButton").isEmpty());
}

TEST_F(SettingsPageTest, PointerRowSelectsReportChoices)
{
    QList<QPair<QString, int>> modifiers;
    QList<QPair<QString, int>> actions;
    page->updatePointerModifierChangedCallback([&](const QString& id, int value) { modifiers.append({id, value}); });
    page->updatePointerActionChangedCallback([&](const QString& id, int value) { actions.append({id, value}); });
    auto single = pointerRow(QStringLiteral("Zoom"), 2);
    // One modifier option, Shift (2), and no action options at all.
    single.modifierOptions = {{2, "Shift"}};
    single.actionOptions = {};
    // Pointer rows with modifiers 1 and 0, then the single-option row with modifier 2.
    page->updateShortcutRows({pointerRow(QStringLiteral("WindowLevel"), 1), pointerRow(QStringLiteral("Pan"), 0), single});
    flushDeletes();

    const auto selects = ofClass(sectionPage(*page, 1), "ShortcutSelectButton");
    // Two selects per row, modifier then action, so even positions are modifiers and odd ones
    // actions. Position 3 is Pan's action select.
    ASSERT_EQ(selects.size(), 6);
    EXPECT_GT(selects[0]->width(), 52); // widened to show "Shift" whole
    EXPECT_GT(selects[1]->width(), 116); // widened to show "Right drag" whole
    EXPECT_EQ(selects[0]->height(), 28);
    EXPECT_TRUE(selects[1]->isEnabled());

    // Choosing the current entry still reports it.
    QListWidget* list = openPopup(selects[0], "settingsShortcutSelectPopup");
    ASSERT_NE(list, nullptr);
    // Four modifier options in the order given; "Alt" at position 2 carries value 3.
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("Alt"));
    EXPECT_EQ(list->item(2)->data(Qt::UserRole + 1).toInt(), 3);
    clickItem(list, 1);
    list = openPopup(selects[1], "settingsShortcutSelectPopup");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->iconSize(), QSize(14, 14));
    clickItem(list, 1);
    // Ctrl (1) was already current and is still reported; Right drag (1) is reported as a change.
    EXPECT_EQ(modifiers, (QList<QPair<QString, int>>{{"WindowLevel", 1}}));
    EXPECT_EQ(actions, (QList<QPair<QString, int>>{{"WindowLevel", 1}}));

    // Without a modifier the action select is disabled: grey, arrow cursor, no popup.
    EXPECT_FALSE(selects[3]->isEnabled());
    EXPECT_EQ(selects[3]->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(openPopup(selects[3], "settingsShortcutSelectPopup"), nullptr);

    // One option, or none, still opens a popup 32 pixels high.
    list = openPopup(selects[4], "settingsShortcutSelectPopup");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->height(), 32);
    // The open popup is hidden before the next one opens.
    list->parentWidget()->hide();
    list = openPopup(selects[5], "settingsShortcutSelectPopup");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->height(), 32);
    EXPECT_EQ(list->count(), 0);
    list->parentWidget()->hide();
}

// Rows as the controller builds them, with the texts of the active language: a capturing
// keyboard row, a plain one and the three pointer rows.
QList<SettingsShortcutPreviewRowData> localizedShortcutRows()
{
    // A common-group keyboard row whose title and description come from the row key in the active
    // language.
    auto keyRow = [](const char* name, bool capturing) {
        const QString base = QStringLiteral("settings.shortcuts.rows.%1.").arg(QLatin1String(name));
        auto row = keyboardRow(text("settings.shortcuts.group.common"), name,
                               services::LanguageService::instance().text(base + "title"));
        row.description = services::LanguageService::instance().text(base + "description");
        row.capturing = capturing;
        return row;
    };
    QList<SettingsShortcutPreviewRowData> rows{keyRow("openSettings", true), keyRow("toggleLeftPanel", false)};
    // The second row gets a four-key chord, giving six caps in total with the first row's two.
    rows[1].keyTexts = {QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("Shift"), QStringLiteral("K")};
    // The modifier runs 0, 3, 2 across windowLevel, panImage and zoomImage. Only zoomImage
    // (modifier 2) gets action 1.
    int modifier = 0;
    for (const char* name : {"windowLevel", "panImage", "zoomImage"}) {
        const QString base = QStringLiteral("settings.shortcuts.rows.%1.").arg(QLatin1String(name));
        auto row = pointerRow(QString::fromLatin1(name), modifier);
        row.title = services::LanguageService::instance().text(base + "title");
        row.description = services::LanguageService::instance().text(base + "description");
        row.modifierOptions = {{0, text("settings.common.none")}, {1, "Ctrl"}, {3, "Alt"}, {2, "Shift"}};
        row.actionOptions = {{0, text("settings.pointerAction.leftDrag")}, {1, text("settings.pointerAction.rightDrag")}};
        row.action = modifier == 2 ? 1 : 0;
        rows << row;
        modifier = modifier == 0 ? 3 : 2;
    }
    return rows;
}

// Every select shows each of its options whole and every change button its text, in the
// page's 12 px font, in every language; the controls stay clear of the row texts.
TEST_F(SettingsPageTest, ShortcutControlsShowTheirTextsWholeInEveryLanguage)
{
    // The shortcut section is shown in a 1280 x 820 window.
    page->resize(1280, 820);
    page->selectSection(1);
    showPage();
    // The 12 px DemiBold form of the page font measures the texts; the sheet sets 12 px and weight
    // 600 on these controls.
    QFont pageFont = page->font();
    pageFont.setPixelSize(12);
    pageFont.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(pageFont);

    for (const auto& [code, label] : services::LanguageService::languageOptions()) {
        // "auto" has no texts of its own and is skipped.
        if (code == "auto") continue;
        SCOPED_TRACE(code.toStdString());
        services::LanguageService::instance().applyConfiguredLanguage(code);
        page->refreshTexts();
        page->updateShortcutRows(localizedShortcutRows());
        flushDeletes();
        // A few rounds of event processing let pending layout requests settle before geometry is
        // read.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        QWidget* section = sectionPage(*page, 1);

        const auto selects = ofClass(section, "ShortcutSelectButton");
        ASSERT_EQ(selects.size(), 6);
        for (int i = 0; i < selects.size(); ++i) {
            // Even rows: the modifier select (text from x 10); odd rows: the mouse buttons (x 34).
            const int textX = i % 2 == 0 ? 10 : 34;
            const QStringList options = i % 2 == 0 ? QStringList{text("settings.common.none"), "Ctrl", "Alt", "Shift"}
                                                   : QStringList{text("settings.pointerAction.leftDrag"),
                                                                 text("settings.pointerAction.rightDrag")};
            for (const QString& option : options) {
                // Each option, drawn from textX, must end at least 25 px before the select's right
                // edge.
                EXPECT_LE(textX + metrics.horizontalAdvance(option), selects[i]->width() - 25)
                    << option.toStdString();
            }
        }
        const auto buttons = ofClass(section, "ShortcutActionButton");
        ASSERT_EQ(buttons.size(), 2);
        // The second change button keeps a fixed 96 x 28 size. The first one belongs to the
        // capturing row, and its press-shortcut text must fit with 12 px to spare.
        EXPECT_EQ(buttons[1]->size(), QSize(96, 28));
        EXPECT_LE(metrics.horizontalAdvance(text("settings.shortcuts.pressShortcut")), buttons[0]->width() - 12);

        // Each row's controls lie inside the row's card, right of its texts.
        for (QWidget* control : selects + buttons) {
            // Each control sits in a container whose parent is the row, and the row's parent is
            // the card.
            QWidget* row = control->parentWidget()->parentWidget();
            QWidget* card = row->parentWidget();
            const QRect controlRect(control->mapTo(row, QPoint()), control->size());
            EXPECT_TRUE(card->rect().contains(QRect(control->mapTo(card, QPoint()), control->size())));
            EXPECT_EQ(row->height(), 58);
            for (QLabel* rowText : row->findChildren<QLabel*>()) {
                // Labels inside the control's own container are skipped; only the row's texts must
                // lie left of the control.
                if (rowText->parentWidget() == control->parentWidget()) continue;
                const QRect textRect(rowText->mapTo(row, QPoint()), rowText->size());
                EXPECT_LT(textRect.right(), controlRect.left()) << rowText->text().toStdString();
            }
        }
        // The key caps show their names whole, side by side, left of the change button and
        // inside the card: a chord of the platform's modifier names is wider than two symbols.
        const auto caps = named<QLabel>(section, "settingsShortcutKeycap");
        ASSERT_EQ(caps.size(), 6);
        for (QLabel* cap : caps) {
            // A cap is four levels below its row; its grandparent is the area that holds the caps.
            QWidget* row = cap->parentWidget()->parentWidget()->parentWidget()->parentWidget();
            QWidget* card = row->parentWidget();
            const QRect capRect(cap->mapTo(card, QPoint()), cap->size());
            EXPECT_TRUE(card->rect().contains(capRect)) << cap->text().toStdString();
            // Each cap is at least 8 px wider than its text.
            EXPECT_GE(cap->width(), metrics.horizontalAdvance(cap->text()) + 8) << cap->text().toStdString();
            // Not clipped by the area that holds the caps.
            QWidget* area = cap->parentWidget()->parentWidget();
            EXPECT_TRUE(QRect(QPoint(), area->size()).contains(QRect(cap->mapTo(area, QPoint()), cap->size())))
                << cap->text().toStdString();
            for (QWidget* button : ofClass(row, "ShortcutActionButton")) {
                EXPECT_LT(capRect.right(), button->mapTo(card, QPoint()).x()) << cap->text().toStdString();
            }
        }
        // Page grabs are saved for four languages into the test build folder.
        if (code == "en" || code == "fr" || code == "pt" || code == "de") {
            const QString folder = QStringLiteral(SEREVIN_TEST_BINARY_DIR "/ui-grabs");
            QDir().mkpath(folder);
            page->grab().save(folder + QStringLiteral("/settings-shortcuts-%1.png").arg(code));
        }
    }
}

TEST_F(SettingsPageTest, KeyCaptureRunsUntilTheControllerEndsIt)
{
    QStringList changeClicks;
    QList<std::tuple<QString, int, Qt::KeyboardModifiers>> keys;
    page->updateShortcutChangeClickedCallback([&](const QString& id) { changeClicks << id; });
    page->updateShortcutKeyPressedCallback(
        [&](const QString& id, int key, Qt::KeyboardModifiers modifiers) { keys.append({id, key, modifiers}); });
    const auto rowA = keyboardRow(QString(), "A", "Row A");
    const auto rowB = keyboardRow(QString(), "B", "Row B");
    page->updateShortcutRows({rowA, rowB});
    flushDeletes();

    // Without a capture a key press goes to the base handling.
    QKeyEvent idle(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier);
    // Without a capturing row, a key press is not reported.
    QApplication::sendEvent(page.get(), &idle);
    EXPECT_TRUE(keys.isEmpty());

    auto buttons = ofClass(sectionPage(*page, 1), "ShortcutActionButton");
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->size(), QSize(96, 28));
    // Clicking the change button only reports the row's id; capture starts only when the rows say
    // so.
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(changeClicks, QStringList{"A"});

    // The controller answers by marking the row as capturing.
    auto capturingA = rowA;
    capturingA.capturing = true;
    // Capture starts only when pushed rows mark a row as capturing.
    page->updateShortcutRows({capturingA, rowB});
    flushDeletes();
    const auto labelsAfter = ofClass(sectionPage(*page, 1), "ShortcutActionButton");
    EXPECT_EQ(labelsAfter.size(), 2);

    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QApplication::sendEvent(page.get(), &shift);
    // While capturing, a lone Shift press is accepted and reported, as are Escape and any chord.
    EXPECT_TRUE(shift.isAccepted());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(page.get(), &escape);
    QKeyEvent chord(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    QApplication::sendEvent(page.get(), &chord);
    ASSERT_EQ(keys.size(), 3);
    EXPECT_EQ(keys[0], std::make_tuple(QString("A"), int(Qt::Key_Shift), shift.modifiers()));
    EXPECT_EQ(std::get<1>(keys[1]), int(Qt::Key_Escape));
    // Each report carries the capturing row's id, the key and the modifiers of the event.
    EXPECT_EQ(keys[2], std::make_tuple(QString("A"), int(Qt::Key_K),
                                       Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier)));

    // The capture survives a language change.
    page->refreshTexts();
    // A rebuild after refreshTexts keeps the capture, so the next key is reported too.
    flushDeletes();
    QKeyEvent again(QEvent::KeyPress, Qt::Key_J, Qt::NoModifier);
    QApplication::sendEvent(page.get(), &again);
    EXPECT_EQ(keys.size(), 4);

    // Rows where A no longer captures end it.
    page->updateShortcutRows({rowA, rowB});
    flushDeletes();
    QKeyEvent after(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier);
    QApplication::sendEvent(page.get(), &after);
    EXPECT_EQ(keys.size(), 4);

    // A click whose release lands outside the button is no click.
    buttons = ofClass(sectionPage(*page, 1), "ShortcutActionButton");
    // Pressing and then releasing outside the button reports no click.
    QTest::mousePress(buttons[1], Qt::LeftButton);
    QTest::mouseRelease(buttons[1], Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(changeClicks, QStringList{"A"});
}

TEST_F(SettingsPageTest, ActionButtonsReachTheirCallbacks)
{
    int back = 0, clear = 0, restore = 0;
    page->updateBackClickedCallback([&] { ++back; });
    page->updateStorageClearClickedCallback([&] { ++clear; });
    page->updateRestoreDefaultShortcutsClickedCallback([&] { ++restore; });
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("settingsBackButton")), Qt::LeftButton);
    // With no rows pushed, the first action button in the shortcut section is the restore button.
    auto* restoreButton = sectionPage(*page, 1)->findChild<QPushButton*>(QStringLiteral("settingsShortcutActionButton"));
    ASSERT_NE(restoreButton, nullptr);
    EXPECT_EQ(restoreButton->text(), QStringLiteral("Restore default shortcuts"));
    QTest::mouseClick(restoreButton, Qt::LeftButton);
    auto* clearButton = sectionPage(*page, 3)->findChild<QPushButton*>(QStringLiteral("settingsSecondaryActionButton"));
    ASSERT_NE(clearButton, nullptr);
    QTest::mouseClick(clearButton, Qt::LeftButton);
    EXPECT_EQ(back, 1);
    EXPECT_EQ(restore, 1);
    EXPECT_EQ(clear, 1);

    // Unset callbacks are skipped.
    page->updateBackClickedCallback({});
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("settingsBackButton")), Qt::LeftButton);
    EXPECT_EQ(back, 1);
}

TEST_F(SettingsPageTest, StorageSummaryText)
{
    // Takes the last description label of the storage section, which is the summary.
    auto summaryLabel = [&] {
        QLabel* found = nullptr;
        for (QLabel* label : named<QLabel>(sectionPage(*page, 3), "settingsSettingDescription")) found = label;
        return found;
    };
    const QString calculating = text("settings.storage.calculating");
    showPage();
    QTest::mouseClick(sectionButtons(*page)[2], Qt::LeftButton);
    ASSERT_EQ(page->currentSectionIndex(), 3);
    QLabel* label = summaryLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->wordWrap());
    // Before any summary is pushed, every value shows the "calculating" text.
    EXPECT_EQ(label->text(), QStringLiteral("Currently %1 studies / %1 series / %1 instances / %1 markers, %1 local "
                                            "files, total size %1.")
                                 .replace(QStringLiteral("%1"), calculating));

    // Plural counts fill the summary's own text; a singular count takes its noun's singular form.
    const struct {
        const char* language;
        // The fields in order are studies, series, instances, markers, local files and total
        // bytes, as the expected texts show.
        SettingsStorageSummaryData summary;
        const char* shown;
        const char* grab;
    } cases[] = {
        {"en", {2, 2, 3, 4, 5, 1048576},
         "Currently 2 studies / 2 series / 3 instances / 4 markers, 5 local files, total size 1.0 MB.",
         "settings-storage-en-plural"},
        {"en", {1, 1, 1, 1, 1, 1}, "Currently 1 study / 1 series / 1 instance / 1 marker, 1 local file, total size 1 B.",
         "settings-storage-en-singular"},
        {"en", {3, 1, 40, 0, 40, 2048},
         "Currently 3 studies / 1 series / 40 instances / 0 markers, 40 local files, total size 2 KB.", nullptr},
        {"de", {2, 2, 3, 4, 5, 1048576},
         "Aktuell 2 Studien / 2 Serien / 3 Instanzen / 4 Markierungen, 5 lokale Dateien, Gesamtgröße 1.0 MB.",
         "settings-storage-de-plural"},
        {"de", {1, 1, 1, 1, 1, 1},
         "Aktuell 1 Studie / 1 Serie / 1 Instanz / 1 Markierung, 1 lokale Datei, Gesamtgröße 1 B.",
         "settings-storage-de-singular"},
        {"fr", {0, 2, 2, 2, 2, 0},
         "Actuellement 0 étude / 2 séries / 2 instances / 2 marques, 2 fichiers locaux, taille totale 0 B.", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // The page is rebuilt only when applyConfiguredLanguage returns true.
        if (services::LanguageService::instance().applyConfiguredLanguage(QString::fromLatin1(c.language))) {
            page->refreshTexts();
            flushDeletes();
        }
        page->updateStorageSummary(c.summary);
        ASSERT_NE(summaryLabel(), nullptr);
        EXPECT_EQ(summaryLabel()->text(), QString::fromUtf8(c.shown));
        if (c.grab) {
            const QString folder = QStringLiteral(SEREVIN_TEST_BINARY_DIR "/ui-grabs");
            QDir().mkpath(folder);
            // Pending layout requests settle first, as they would before the screen is painted.
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            page->grab().save(folder + QLatin1Char('/') + QLatin1String(c.grab) + QStringLiteral(".png"));
        }
    }
    services::LanguageService::instance().applyConfiguredLanguage(QStringLiteral("en"));
    page->refreshTexts();
    flushDeletes();
    label = summaryLabel();

    const struct {
        qint64 bytes;
        const char* shown;
    } sizes[] = {
        {0, "0 B"},          {1023, "1023 B"},      {1024, "1 KB"},         {1048575, "1024 KB"},
        {1048576, "1.0 MB"}, {1073741823, "1024.0 MB"}, {1073741824, "1.00 GB"}, {5368709120LL, "5.00 GB"},
    };
    for (const auto& size : sizes) {
        page->updateStorageSummary({0, 0, 0, 0, 0, size.bytes});
        EXPECT_TRUE(label->text().endsWith(QStringLiteral("total size %1.").arg(QLatin1String(size.shown))))
            << label->text().toStdString();
    }
    // A count of -1 and a size of -1 each show the "calculating" text, which appears twice.
    page->updateStorageSummary({0, -1, 0, 0, 0, -1});
    EXPECT_EQ(label->text().count(calculating), 2);

    // The stored summary is used again after a rebuild, in the new language.
    services::LanguageService::instance().applyConfiguredLanguage(QStringLiteral("zh-Hans"));
    page->refreshTexts();
    flushDeletes();
    // The rebuild reuses the stored summary, with 0 counts and the two -1 values, in Chinese.
    EXPECT_EQ(summaryLabel()->text(), QStringLiteral("当前共 0 个检查 / 正在计算 个序列 / 0 条实例 / 0 条标记，本地文件 0 个，文件大小 正在计算。")
                                          .replace(QStringLiteral("正在计算"), text("settings.storage.calculating")));
}

} // namespace
