// The settings page driven on the real window (switches applied at once and kept for the next
// start, storage counts, the language, shortcut capture with clash refusal, pointer bindings)
// and the window-wide keyboard shortcuts.
#include "app/controllers/StandaloneAppController.h"
#include "data/dicom/cache/DiskCache.h"
#include "render/core/stack/StackViewport.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "services/language/LanguageService.h"
#include "services/settings/SettingService.h"
#include "services/standalone/StandaloneDicomImportService.h"
#include "services/tools/ToolService.h"
#include "tests/app/ControllerUiTest.h"
#include "tests/services/StandaloneDicomDatabaseTestSupport.h"
#include "tests/ui/DialogTestSupport.h"
#include "tests/ui/LeftPanelLibraryFixture.h"
#include "tests/ui/MprTestSupport.h"
#include "tests/ui/SettingsPageTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/center/defaultView/DefaultModeView.h"
#include "ui/center/mpr/MprGridView.h"
#include "ui/center/mpr/MprModeView.h"
#include "ui/center/stack/StackViewportWidget.h"
#include "ui/settings/SettingsPage.h"
#include "ui/topbar/StandaloneTopPanelController.h"
#include "ui/topbar/TopNavToolButton.h"
#include "ui/topbar/TopPanel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QShortcut>
#include <QStackedWidget>
#include <QTest>

using app::standalone::controllers::StandaloneAppController;
using services::SettingService;
using services::SettingShortcutEvent;
using services::SettingShortcutItem;
using services::models::DisplaySet;
using stacktest::waitUntil;

namespace {

const char* kChildConfig = "SEREVIN_TEST_APP_SETTINGS_CONFIG";

QString uiText(const char* key)
{
    return services::LanguageService::instance().text(QString::fromLatin1(key));
}

QList<QWidget*> ofClass(QWidget* root, const char* className)
{
    QList<QWidget*> found;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (QString::fromLatin1(widget->metaObject()->className()).endsWith(QLatin1String(className))) found << widget;
    }
    return found;
}

QWidget* sectionPage(SettingsPage* page, int index)
{
    auto* stack = page->findChild<QStackedWidget*>();
    for (int i = 0; stack && i < stack->count(); ++i) {
        if (stack->widget(i)->property("sectionIndex").toInt() == index) return stack->widget(i);
    }
    return nullptr;
}

// The row widget of the shortcut section whose title reads `title`.
QWidget* shortcutRow(SettingsPage* page, const QString& title)
{
    for (QWidget* button : ofClass(sectionPage(page, 1), "ShortcutActionButton")) {
        QWidget* row = button->parentWidget()->parentWidget();
        for (QLabel* label : row->findChildren<QLabel*>()) {
            if (label->text() == title) return row;
        }
    }
    return nullptr;
}

QWidget* changeButton(SettingsPage* page, const QString& title)
{
    QWidget* row = shortcutRow(page, title);
    const QList<QWidget*> buttons = row ? ofClass(row, "ShortcutActionButton") : QList<QWidget*>{};
    return buttons.isEmpty() ? nullptr : buttons.first();
}

QStringList keycaps(SettingsPage* page, const QString& title)
{
    QStringList texts;
    if (QWidget* row = shortcutRow(page, title)) {
        for (QLabel* cap : row->findChildren<QLabel*>(QStringLiteral("settingsShortcutKeycap"))) texts << cap->text();
    }
    return texts;
}

using settingstest::openPopup;
using settingstest::switchOfRow;

// Clicks the entry of an open popup list whose value is `value`.
bool chooseValue(QListWidget* list, const QVariant& value)
{
    for (int row = 0; list && row < list->count(); ++row) {
        if (list->item(row)->data(Qt::UserRole + 1) != value) continue;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        return true;
    }
    return false;
}

QString storageSummaryText(SettingsPage* page)
{
    QString text;
    for (QLabel* label : sectionPage(page, 3)->findChildren<QLabel*>(QStringLiteral("settingsSettingDescription"))) {
        text = label->text();
    }
    return text;
}

SettingShortcutItem savedItem(SettingShortcutEvent event)
{
    for (const SettingShortcutItem& item : SettingService::instance().savedShortcutItems()) {
        if (item.event == event) return item;
    }
    return {};
}

QSet<QString> windowShortcutKeys(QWidget* window)
{
    QSet<QString> keys;
    for (QShortcut* shortcut : window->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_EQ(shortcut->context(), Qt::WindowShortcut);
        keys.insert(shortcut->key().toString(QKeySequence::PortableText));
    }
    return keys;
}

// Every text a user reads in the widgets of the window: labels, buttons, tooltips, placeholders.
QStringList visibleTexts(QWidget* root)
{
    QStringList texts;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root)) continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) texts << edit->placeholderText();
        texts << widget->toolTip();
    }
    texts.removeAll(QString());
    return texts;
}

bool hasHan(const QString& text)
{
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return han.match(text).hasMatch();
}

class StandaloneAppControllerSettingsTest : public controllertest::ControllerUiTest {
protected:
    StandaloneAppControllerSettingsTest() : ControllerUiTest({.primaryToolButtonId = {}}) {}

    void SetUp() override
    {
        ControllerUiTest::SetUp();
        SettingService& settings = SettingService::instance();
        settings.setLanguage(QStringLiteral("en"));
        settings.resetEditingToDefault();
        ASSERT_TRUE(settings.saveEditingToMemory());
    }

    SettingsPage* page() { return window().settingsPage(); }
    StackViewportWidget* cell() { return center()->defaultPage()->findViewportWidgetByRowCol(1, 1); }

    // The real top-bar settings button, from the library page.
    void openSettings()
    {
        if (window().isSettingsPageVisible()) backToLibrary();
        TopNavToolButton* button = window().topPanel()->findButton(QStringLiteral("setting"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        ASSERT_TRUE(window().isSettingsPageVisible());
    }
    void backToLibrary()
    {
        QTest::mouseClick(page()->findChild<QPushButton*>(QStringLiteral("settingsBackButton")), Qt::LeftButton);
        ASSERT_FALSE(window().isSettingsPageVisible());
    }
    void showSection(int index)
    {
        for (QPushButton* button : page()->findChildren<QPushButton*>(QStringLiteral("settingsSectionButton"))) {
            if (button->property("sectionIndex").toInt() != index) continue;
            QTest::mouseClick(button, Qt::LeftButton);
            uitest::flushDeletes();
            return;
        }
        ADD_FAILURE() << "no section button " << index;
    }
    void clickSwitch(const char* titleKey)
    {
        QWidget* button = switchOfRow(*page(), titleKey);
        ASSERT_NE(button, nullptr) << titleKey;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        uitest::flushDeletes();
    }
    void clickChange(const char* titleKey)
    {
        QWidget* button = changeButton(page(), uiText(titleKey));
        ASSERT_NE(button, nullptr) << titleKey;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        uitest::flushDeletes();
    }
    // A key typed where the window system sends it: the focused widget of the active window.
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* target = QApplication::focusWidget();
        if (target == nullptr || target->window() != &window()) target = &window();
        QTest::keyClick(target, key, modifiers);
        uitest::flushDeletes();
    }

};

DisplaySet seriesById(const StandaloneAppController& controller, const QString& uid)
{
    return *StandaloneAppController::findDisplaySetBySeriesId(controller.library(), uid);
}

} // namespace

// The counts are those of the tables; the files and bytes those of the managed store, the frame
// cache and the outside tool's output folder, without hidden files or linked folders.
TEST_F(StandaloneAppControllerSettingsTest, StorageSummaryMatchesTheTablesAndTheFileWalk)
{
    leftpaneltest::importFixtureLibrary();
    QTemporaryDir outside;
    ASSERT_TRUE(importtest::writeFile(outside.filePath(QStringLiteral("big.bin")), QByteArray(50000, 'x')));
    launch();
    const QString frameCache = data::dicom::cache::DiskCache::instance()->cacheDirPath();
    const QString aiOutput = services::standalone::StandaloneDicomImportService::instance().aiSegmentationOutputDir();
    ASSERT_TRUE(importtest::writeFile(frameCache + QStringLiteral("/ab/frame.bin"), QByteArray(1234, 'f')));
    ASSERT_TRUE(importtest::writeFile(frameCache + QStringLiteral("/.hidden"), QByteArray(99, 'h')));
    ASSERT_TRUE(importtest::writeFile(aiOutput + QStringLiteral("/case/liver.nii.gz"), QByteArray(777, 'n')));
    ASSERT_TRUE(importtest::writeFile(aiOutput + QStringLiteral("/.tmp/part.nii.gz"), QByteArray(55, 'p')));
    ASSERT_TRUE(QFile::link(outside.path(), aiOutput + QStringLiteral("/linked")));

    openSettings();
    showSection(3);

    const auto count = [](const char* table) {
        return dbtest::sqliteValue(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt();
    };
    static const char* walk = R"(
import os, sys
files = size = 0
for root in sys.argv[1:]:
    if not os.path.isdir(root): continue
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith('.')]
        for name in names:
            if not name.startswith('.'):
                files += 1
                size += os.path.getsize(os.path.join(folder, name))
print(files, size)
)";
    QByteArray output;
    ASSERT_TRUE(stackcelltest::runPython({QStringLiteral("-c"), QString::fromLatin1(walk),
                                          services::standalone::StandaloneDicomImportService::instance().managedDicomDir(),
                                          frameCache, aiOutput},
                                         &output));
    const QList<QByteArray> walked = output.trimmed().split(' ');
    ASSERT_EQ(walked.size(), 2);
    EXPECT_EQ(walked[0].toInt(), 11 + 2); // the imported files, the frame and the mask

    SettingsStorageSummaryData expected;
    expected.studyCount = count("standalone_studies");
    expected.seriesCount = count("standalone_series");
    expected.instanceCount = count("standalone_instances");
    expected.measurementCount = count("standalone_measurements");
    expected.fileCount = walked[0].toInt();
    expected.totalBytes = walked[1].toLongLong();
    EXPECT_EQ(expected.studyCount, 5);
    EXPECT_EQ(expected.instanceCount, 11);
    SettingsPage probe;
    probe.updateStorageSummary(expected);
    EXPECT_EQ(storageSummaryText(page()), storageSummaryText(&probe));
    uitest::saveGrab(&window(), QStringLiteral("app-settings-storage"));

    // An emptied library and no cache folders: zeros everywhere.
    importtest::resetLibrary();
    QDir(frameCache).removeRecursively();
    QDir(aiOutput).removeRecursively();
    QDir(services::standalone::StandaloneDicomImportService::instance().managedDicomDir()).removeRecursively();
    openSettings();
    probe.updateStorageSummary({0, 0, 0, 0, 0, 0});
    EXPECT_EQ(storageSummaryText(page()), storageSummaryText(&probe));
}

// Each switch is applied to the running views at once and is there again at the next start.
TEST_F(StandaloneAppControllerSettingsTest, GeneralSwitchesApplyAtOnceAndPersistAcrossARestart)
{
    leftpaneltest::importFixtureLibrary();
    SettingService& settings = SettingService::instance();
    settings.setRulerVisible(false);
    settings.setViewportOverlayVisible(true);
    settings.setOverlayPatientInfoVisible(true);
    settings.setDefaultInvertForPtNm(false);
    launch();
    // The launch's thumbnail chain starts once the first image is painted; it is let finish.
    ASSERT_TRUE(waitUntil(
        [&] { return controller->thumbnailRequestCount() > 0 && controller->pendingThumbnailCount() == 0; }, 30000));
    ASSERT_NE(cell(), nullptr);
    EXPECT_TRUE(cell()->viewportOverlayVisibility().overlayVisible);

    openSettings();
    showSection(0);
    clickSwitch("settings.general.rulerVisible.title");
    EXPECT_TRUE(services::ToolService::instance().defaultScaleOverlayVisible());
    clickSwitch("settings.general.overlayPatientInfo.title");
    EXPECT_FALSE(cell()->viewportOverlayVisibility().patientInfoVisible);
    EXPECT_TRUE(cell()->viewportOverlayVisibility().overlayVisible);
    clickSwitch("settings.general.viewportOverlay.title");
    EXPECT_FALSE(cell()->viewportOverlayVisibility().overlayVisible);

    // The PET series' thumbnail is drawn again, and only that one.
    const int before = controller->thumbnailRequestCount();
    clickSwitch("settings.general.defaultInvertForPtNm.title");
    EXPECT_TRUE(settings.defaultInvertForPtNm());
    ASSERT_TRUE(waitUntil([&] { return controller->pendingThumbnailCount() == 0; }, 30000));
    EXPECT_EQ(controller->thumbnailRequestCount(), before + 1);
    // The page shows the switches as they now stand.
    EXPECT_EQ(switchOfRow(*page(), "settings.general.rulerVisible.title")->objectName(),
              QStringLiteral("settingsSwitchPreviewChecked"));
    EXPECT_EQ(switchOfRow(*page(), "settings.general.viewportOverlay.title")->objectName(),
              QStringLiteral("settingsSwitchPreview"));
    uitest::saveGrab(&window(), QStringLiteral("app-settings-general"));

    // A second start of the program on the same settings store.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildConfig), qEnvironmentVariable("XDG_CONFIG_HOME"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=StandaloneAppControllerSettingsChild.*")});
    ASSERT_TRUE(child.waitForFinished(240000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// The second start of the test above; it runs only when that test starts it.
TEST(StandaloneAppControllerSettingsChild, StartsWithTheSwitchesSavedByTheFirstStart)
{
    const QByteArray config = qgetenv(kChildConfig);
    if (config.isEmpty()) GTEST_SKIP() << "runs only as the second start of the general settings test";
    qputenv("XDG_CONFIG_HOME", config);
    StandaloneAppController controller(qApp);
    controllertest::launchAsTheLauncherDoes(controller);
    EXPECT_TRUE(services::ToolService::instance().defaultScaleOverlayVisible());
    EXPECT_TRUE(SettingService::instance().defaultInvertForPtNm());
    StackViewportWidget* first =
        controller.mainWindow().centerViewPanel()->defaultPage()->findViewportWidgetByRowCol(1, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->viewportOverlayVisibility().overlayVisible);
    EXPECT_FALSE(first->viewportOverlayVisibility().patientInfoVisible);
    EXPECT_TRUE(first->viewportOverlayVisibility().studyInfoVisible);
}

// From Simplified Chinese to English through the page's language choice: no Chinese text is
// left in the window but the library's own data, and the choice is saved.
TEST_F(StandaloneAppControllerSettingsTest, ChoosingEnglishRelabelsTheWholeInterface)
{
    leftpaneltest::importFixtureLibrary();
    SettingService::instance().setLanguage(QStringLiteral("zh-Hans"));
    launch();
    EXPECT_EQ(services::LanguageService::instance().activeLanguage(), QStringLiteral("zh-Hans"));
    openSettings();
    showSection(0);
    const auto chineseTexts = [&] {
        QStringList found;
        for (const QString& text : visibleTexts(&window())) {
            // Patient names and the languages' own names are data, not interface.
            if (hasHan(text) && !text.contains(QStringLiteral("张三")) && !text.contains(QStringLiteral("中文"))) {
                found << text;
            }
        }
        return found;
    };
    EXPECT_FALSE(chineseTexts().isEmpty());

    QWidget* select = ofClass(page(), "SettingsSelectButton").value(0);
    ASSERT_NE(select, nullptr);
    ASSERT_TRUE(chooseValue(openPopup(select, "settingsSelectPopup"), QStringLiteral("en")));
    uitest::flushDeletes();
    EXPECT_EQ(services::LanguageService::instance().activeLanguage(), QStringLiteral("en"));
    EXPECT_EQ(SettingService::instance().language(), QStringLiteral("en"));
    EXPECT_EQ(SettingService().language(), QStringLiteral("en")); // read back from the store
    uitest::saveGrab(&window(), QStringLiteral("app-settings-english"));
    EXPECT_EQ(chineseTexts(), QStringList());
    // The shortcut rows follow too.
    EXPECT_NE(shortcutRow(page(), uiText("settings.shortcuts.rows.nextImage.title")), nullptr);

    // Back on the library page, still English.
    backToLibrary();
    EXPECT_EQ(chineseTexts(), QStringList());
    uitest::saveGrab(&window(), QStringLiteral("app-library-english"));
}

// Capture on the page: a key saves at once and the window's shortcuts follow; a key another row
// uses is captured (not run) and refused with the warning; Escape, Backspace and plain
// modifiers as users expect.
TEST_F(StandaloneAppControllerSettingsTest, ShortcutCaptureSavesAtOnceAndRefusesClashes)
{
    leftpaneltest::importFixtureLibrary();
    launch();
    controller->handleDisplaySetClicked(seriesById(*controller, leftpaneltest::kSeriesChestCt));
    render::core::StackViewport* viewport = cell()->renderViewport();
    ASSERT_TRUE(waitUntil([&] { return viewport->currentImageIndex() == 0; }, 30000));

    openSettings();
    showSection(1);
    const QString nextTitle = uiText("settings.shortcuts.rows.nextImage.title");
    EXPECT_EQ(keycaps(page(), nextTitle), QStringList{QStringLiteral("↓")});

    // NextImage becomes J: saved, and the window answers J and no longer Down.
    clickChange("settings.shortcuts.rows.nextImage.title");
    type(Qt::Key_Shift, Qt::ShiftModifier); // a modifier alone: still capturing
    EXPECT_EQ(savedItem(SettingShortcutEvent::NextImage).key, int(Qt::Key_Down));
    type(Qt::Key_J);
    EXPECT_EQ(savedItem(SettingShortcutEvent::NextImage).key, int(Qt::Key_J));
    EXPECT_EQ(keycaps(page(), nextTitle), QStringList{QStringLiteral("J")});
    EXPECT_TRUE(windowShortcutKeys(&window()).contains(QStringLiteral("J")));
    EXPECT_FALSE(windowShortcutKeys(&window()).contains(QStringLiteral("Down")));

    // A chord shows the platform's modifier names and is stored as the modifiers' numbers.
    const QString toolPanelTitle = uiText("settings.shortcuts.rows.toggleToolPanel.title");
    EXPECT_EQ(keycaps(page(), toolPanelTitle), (QStringList{"Ctrl", "T"}));
    clickChange("settings.shortcuts.rows.toggleToolPanel.title");
    type(Qt::Key_P, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(keycaps(page(), toolPanelTitle), (QStringList{"Ctrl", "Alt", "Shift", "P"}));
    EXPECT_EQ(QSettings().value(QStringLiteral("standalone/shortcuts/keyboard/ToggleToolPanel/controls")).toString(),
              QStringLiteral("0,2,1"));
    EXPECT_EQ(QSettings().value(QStringLiteral("standalone/shortcuts/keyboard/ToggleToolPanel/key")).toInt(),
              int(Qt::Key_P));
    uitest::saveGrab(&window(), QStringLiteral("app-settings-shortcut-chord"));
    clickChange("settings.shortcuts.rows.toggleToolPanel.title");
    type(Qt::Key_T, Qt::ControlModifier);

    // PreviousImage takes J as well: the key reaches the capture instead of running NextImage,
    // the warning is shown, nothing is saved and both rows show the clash.
    QString warning;
    dialogtest::whenModalShown([&](QDialog* dialog) {
        warning = visibleTexts(dialog).join(QLatin1Char('|'));
        QPushButton* ok = dialog->findChild<QPushButton*>();
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    clickChange("settings.shortcuts.rows.previousImage.title");
    type(Qt::Key_J);
    showWindow(&window()); // active again once the dialog has gone, as a window manager does
    EXPECT_TRUE(warning.contains(uiText("dialog.message.shortcutConflict"))) << warning.toStdString();
    EXPECT_EQ(viewport->currentImageIndex(), 0);
    EXPECT_EQ(savedItem(SettingShortcutEvent::PreviousImage).key, int(Qt::Key_Up));
    int clashing = 0;
    for (const SettingShortcutItem& item : SettingService::instance().editingShortcutItems()) clashing += item.hasClash;
    EXPECT_EQ(clashing, 2);
    EXPECT_EQ(windowShortcutKeys(&window()),
              (QSet<QString>{"Ctrl+,", "Ctrl+L", "Ctrl+R", "Ctrl+T", "Up", "J", "R"}));
    uitest::saveGrab(&window(), QStringLiteral("app-settings-shortcut-clash"));

    // Opening the page again shows the saved state.
    openSettings();
    showSection(1);
    clashing = 0;
    for (const SettingShortcutItem& item : SettingService::instance().editingShortcutItems()) clashing += item.hasClash;
    EXPECT_EQ(clashing, 0);
    EXPECT_EQ(keycaps(page(), uiText("settings.shortcuts.rows.previousImage.title")), QStringList{QStringLiteral("↑")});

    // Escape ends the capture and changes nothing; Backspace removes the key and saves.
    const QString resetTitle = uiText("settings.shortcuts.rows.resetView.title");
    clickChange("settings.shortcuts.rows.resetView.title");
    type(Qt::Key_Escape);
    EXPECT_EQ(savedItem(SettingShortcutEvent::Reset).key, int(Qt::Key_R));
    type(Qt::Key_K); // no capture any more
    EXPECT_EQ(savedItem(SettingShortcutEvent::Reset).key, int(Qt::Key_R));
    clickChange("settings.shortcuts.rows.resetView.title");
    type(Qt::Key_Backspace);
    EXPECT_EQ(savedItem(SettingShortcutEvent::Reset).key, 0);
    EXPECT_EQ(keycaps(page(), resetTitle), QStringList{uiText("settings.common.none")});
    EXPECT_FALSE(windowShortcutKeys(&window()).contains(QStringLiteral("R")));

    // Back on the library page J runs NextImage and Down does nothing.
    backToLibrary();
    cell()->setFocus(); // not the search field, which takes letters as text
    type(Qt::Key_Down);
    EXPECT_EQ(viewport->currentImageIndex(), 0);
    type(Qt::Key_J);
    EXPECT_TRUE(waitUntil([&] { return viewport->currentImageIndex() == 1; }, 5000));

    // Restore defaults brings every key back and saves it.
    openSettings();
    showSection(1);
    QPushButton* restore = sectionPage(page(), 1)->findChild<QPushButton*>(QStringLiteral("settingsShortcutActionButton"));
    ASSERT_NE(restore, nullptr);
    QTest::mouseClick(restore, Qt::LeftButton);
    EXPECT_EQ(savedItem(SettingShortcutEvent::NextImage).key, int(Qt::Key_Down));
    EXPECT_EQ(savedItem(SettingShortcutEvent::Reset).key, int(Qt::Key_R));
    EXPECT_EQ(windowShortcutKeys(&window()),
              (QSet<QString>{"Ctrl+,", "Ctrl+L", "Ctrl+R", "Ctrl+T", "Up", "Down", "R"}));
}

// One window shortcut per saved item with a key and no clash; keys sent to the window run the
// actions: image steps wrap in the grid, series steps walk the library order, panel toggles
// go through the top bar and the Setting shortcut opens the page.
TEST_F(StandaloneAppControllerSettingsTest, EverySavedShortcutRunsItsActionFromTheWindow)
{
    SettingService& settings = SettingService::instance();
    QList<SettingShortcutItem> items = settings.editingShortcutItems();
    items.append(SettingShortcutItem{SettingShortcutEvent::NextSeries, QStringLiteral("下一序列"), Qt::Key_N, {}, false});
    items.append(SettingShortcutItem{SettingShortcutEvent::PreviousSeries, QStringLiteral("上一序列"), Qt::Key_P, {}, false});
    items.append(SettingShortcutItem{SettingShortcutEvent::FirstImage, QStringLiteral("第一张"), 0, {}, false});
    settings.updateEditingShortcutItems(items);
    ASSERT_TRUE(settings.saveEditingToMemory());

    leftpaneltest::importFixtureLibrary();
    launch();
    EXPECT_EQ(windowShortcutKeys(&window()),
              (QSet<QString>{"Ctrl+,", "Ctrl+L", "Ctrl+R", "Ctrl+T", "Up", "Down", "R", "N", "P"}));

    const QList<DisplaySet> ordered = controllertest::usableInOrder(controller->library());
    ASSERT_GE(ordered.size(), 3);
    ASSERT_TRUE(controller->selectedSeries().has_value());
    EXPECT_EQ(controller->selectedSeries()->seriesInstanceUid, ordered.first().seriesInstanceUid);
    cell()->setFocus(); // not the search field, which takes letters as text
    type(Qt::Key_N);
    EXPECT_EQ(controller->selectedSeries()->seriesInstanceUid, ordered.at(1).seriesInstanceUid);
    type(Qt::Key_P);
    type(Qt::Key_P);
    EXPECT_EQ(controller->selectedSeries()->seriesInstanceUid, ordered.last().seriesInstanceUid);
    type(Qt::Key_N);
    EXPECT_EQ(controller->selectedSeries()->seriesInstanceUid, ordered.first().seriesInstanceUid);

    // Up on the first image shows the last one; Down goes round again.
    controller->handleDisplaySetClicked(seriesById(*controller, leftpaneltest::kSeriesChestCt));
    render::core::StackViewport* viewport = cell()->renderViewport();
    ASSERT_TRUE(waitUntil([&] { return viewport->currentImageIndex() == 0; }, 30000));
    type(Qt::Key_Up);
    EXPECT_TRUE(waitUntil([&] { return viewport->currentImageIndex() == 2; }, 5000));
    type(Qt::Key_Down);
    EXPECT_TRUE(waitUntil([&] { return viewport->currentImageIndex() == 0; }, 5000));
    type(Qt::Key_Down);
    EXPECT_TRUE(waitUntil([&] { return viewport->currentImageIndex() == 1; }, 5000));

    // Panel toggles reach the top bar, whatever widget has the focus.
    const bool leftVisible = controller->topBarController()->isLeftPanelVisible();
    cell()->setFocus();
    type(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(controller->topBarController()->isLeftPanelVisible(), !leftVisible);

    // The Setting shortcut opens the page, ending a capture left running and dropping unsaved edits.
    openSettings();
    showSection(1);
    clickChange("settings.shortcuts.rows.nextImage.title");
    backToLibrary();
    QList<SettingShortcutItem> unsaved = settings.editingShortcutItems();
    unsaved.first().key = Qt::Key_Q;
    settings.updateEditingShortcutItems(unsaved);
    type(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(window().isSettingsPageVisible());
    EXPECT_EQ(settings.editingShortcutItems().first().key, int(Qt::Key_Comma));
    const QList<SettingShortcutItem> saved = settings.savedShortcutItems();
    page()->setFocus();
    type(Qt::Key_K); // no row waits for a key any more
    EXPECT_EQ(savedItem(SettingShortcutEvent::NextImage).key, int(Qt::Key_Down));
    EXPECT_EQ(settings.savedShortcutItems().size(), saved.size());
}

// Pointer rows: a modifier of none takes the tool's extra binding away and the top-bar tooltip
// says so; another modifier and the right button reach both tool groups.
TEST_F(StandaloneAppControllerSettingsTest, PointerBindingChoicesReachTheToolGroupsAndTheTopBar)
{
    launch();
    openSettings();
    showSection(1);
    QList<QWidget*> selects = ofClass(sectionPage(page(), 1), "ShortcutSelectButton");
    ASSERT_EQ(selects.size(), 6); // modifier and action of WindowLevel, Pan and Zoom

    const auto bindingsOf = [](const char* group, const char* tool) {
        const render::tools::ToolOptions* options =
            render::tools::ToolGroupManager::instance().getToolGroup(QString::fromLatin1(group))->getToolOptions(
                QString::fromLatin1(tool));
        return options ? options->bindings : QList<render::tools::ToolBinding>{};
    };
    const render::tools::ToolBinding shiftRight{render::events::MouseButton::Secondary,
                                                render::tools::ModifierKey::Shift};

    ASSERT_TRUE(chooseValue(openPopup(selects[4], "settingsShortcutSelectPopup"), 2)); // Zoom: Shift
    uitest::flushDeletes();
    selects = ofClass(sectionPage(page(), 1), "ShortcutSelectButton");
    ASSERT_TRUE(chooseValue(openPopup(selects[5], "settingsShortcutSelectPopup"), 1)); // right drag
    uitest::flushDeletes();
    EXPECT_EQ(SettingService().savedImagingPointerShortcutItems().at(2).modifier, services::ImagingPointerModifier::Shift);
    for (const char* group : {"default", "mpr"}) {
        EXPECT_TRUE(bindingsOf(group, "Zoom").contains(shiftRight)) << group;
    }

    selects = ofClass(sectionPage(page(), 1), "ShortcutSelectButton");
    ASSERT_TRUE(chooseValue(openPopup(selects[0], "settingsShortcutSelectPopup"), 0)); // WindowLevel: none
    uitest::flushDeletes();
    EXPECT_EQ(SettingService::instance().savedImagingPointerShortcutItems().at(0).modifier,
              services::ImagingPointerModifier::None);
    for (const char* group : {"default", "mpr"}) {
        for (const render::tools::ToolBinding& binding : bindingsOf(group, "WindowLevel")) {
            EXPECT_EQ(binding.modifierKey, render::tools::ModifierKey::None) << group;
        }
    }
    const QString tip = window().topPanel()->findButton(QStringLiteral("window-level"))->toolTip();
    EXPECT_TRUE(tip.endsWith(uiText("settings.common.none"))) << tip.toStdString();
    uitest::saveGrab(&window(), QStringLiteral("app-settings-shortcuts"));
}

// In MPR mode PreviousImage stops at the first slice instead of wrapping.
TEST_F(StandaloneAppControllerSettingsTest, PreviousImageStopsAtTheFirstSliceInMpr)
{
    importtest::resetLibrary();
    QTemporaryDir folder;
    ASSERT_TRUE(stackcelltest::runPython(
        {QStringLiteral("-c"), QString::fromUtf8(mprtest::kPhantomWriter), folder.path(),
         QStringLiteral("1.2.826.0.1.3680043.10.543.90"), mprtest::kAxial}));
    importtest::resultOf(services::standalone::StandaloneDicomImportService::instance().importPaths({folder.path()}));
    launch();
    controller->topBarController()->triggerToggleButton(QStringLiteral("mpr"));
    if (center()->currentMode() != CenterViewMode::Mpr) {
        GTEST_SKIP() << "the MPR mode handler of the viewing actions is not in this build";
    }
    MprGridView* grid = center()->mprPage()->currentGridView();
    ASSERT_TRUE(waitUntil([&] { return grid->selectedViewportSliceCount() > 1; }, 60000));
    center()->jumpSelectedMprViewportToFirstSlice();
    ASSERT_TRUE(waitUntil([&] { return grid->selectedViewportSliceIndex() == 0; }, 5000));
    type(Qt::Key_Up);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->selectedViewportSliceIndex(), 0);
    type(Qt::Key_Down);
    EXPECT_TRUE(waitUntil([&] { return grid->selectedViewportSliceIndex() == 1; }, 5000));
    center()->jumpSelectedMprViewportToLastSlice();
    const int last = grid->selectedViewportSliceCount() - 1;
    ASSERT_TRUE(waitUntil([&] { return grid->selectedViewportSliceIndex() == last; }, 5000));
    type(Qt::Key_Down);
    EXPECT_EQ(grid->selectedViewportSliceIndex(), last);
}
