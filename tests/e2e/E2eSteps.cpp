/*
 * Reusable steps for the journeys' phases, each driving the running program's window through a
 * Driver: typing a path into a file dialog, importing a folder, picking a grid layout, clicking
 * study-list rows, answering message dialogs, creating and painting a segmentation, and moving
 * through the settings page. Steps find widgets by object name, class or accessor, then wait with
 * Driver::waitFor and Driver::settle for the window to follow. Dialogs that a click opens are
 * answered by handlers registered with Driver::whenShown before that click. Failures go to gtest;
 * steps that return a value use EXPECT and return an empty or null result, since ASSERT can only
 * be used in a function returning void.
 */
#include "tests/e2e/E2eSteps.h"

#include "render/core/stack/StackViewport.h"
#include "services/language/LanguageService.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/segmentation/SegmentationService.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/rightPanel/MeasurementCard.h"
#include "ui/center/toolStrip/CenterToolButton.h"
#include "ui/dialogs/StandaloneImportChoiceDialog.h"
#include "ui/dialogs/StandaloneMessageDialog.h"
#include "ui/leftpanel/DisplaySetRowDelegate.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/leftpanel/StudySeriesListWidget.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"
#include "ui/rightPanel/StandaloneRightPanel.h"
#include "ui/rightPanel/StandaloneRightPanelTabs.h"
#include "ui/settings/SettingsPage.h"
#include "ui/topbar/TopBarButtonIds.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <algorithm>

namespace e2e {

namespace {
// Index of the segmentation tab in the right panel's tab bar; its tabRect gives the point to
// click.
constexpr int kSegmentationTab = 2;
}

using app::standalone::ui::StandaloneImportChoiceDialog;
using app::standalone::ui::StandaloneMessageDialog;

// Types the path, shoots the dialog under shotName, and accepts only when the name field holds
// exactly that path; otherwise it records a failure and rejects the dialog.
void typePathAndAccept(Driver& driver, QWidget* fileDialog, const QString& path, const QString& shotName)
{
    auto* name = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = fileDialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(name, nullptr) << "the file dialog has no name field";
    ASSERT_NE(buttons, nullptr) << "the file dialog has no buttons";
    // The dialog rewrites the field from its list's selection only while the field lacks focus.
    fileDialog->activateWindow();
    (void)QTest::qWaitForWindowActive(fileDialog, 10000);
    name->setFocus();
    (void)Driver::waitFor([name] { return name->hasFocus(); }, 10000);
    name->selectAll();
    QTest::keyClicks(name, path);
    // A completer popup opened by the typing is hidden before the field is checked and the dialog
    // is shot.
    if (QCompleter* completer = name->completer(); completer && completer->popup()) completer->popup()->hide();
    // Keystrokes that did not land are made up for by setting the text outright; the check below
    // still catches a field that differs afterwards.
    if (name->text() != path) name->setText(path);
    driver.shot(shotName, fileDialog);
    if (name->text() != path) {
        // Never accept another path than the one asked for (an import of "/" reads the whole disk).
        ADD_FAILURE() << "the file dialog holds " << name->text().toStdString() << " instead of " << path.toStdString();
        if (auto* dialog = qobject_cast<QDialog*>(fileDialog)) dialog->reject();
        return;
    }
    // The first button with the accept role is clicked; the ASSERT leaves this helper at once when
    // that button is disabled.
    for (QAbstractButton* button : buttons->buttons()) {
        if (buttons->buttonRole(button) != QDialogButtonBox::AcceptRole) continue;
        ASSERT_TRUE(button->isEnabled()) << path.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        return;
    }
    ADD_FAILURE() << "the file dialog has no accept button";
}

// Both handlers are registered before the import button is clicked, because that click opens the
// choice dialog and its folder choice opens the file dialog.
void importFolderThroughDialogs(Driver& driver, const QString& folder)
{
    bool typed = false;
    Driver::whenShown([] { return Driver::shownWindow<StandaloneImportChoiceDialog>(); },
                      [&driver](QWidget* dialog) {
                          driver.shot(QStringLiteral("import-choice"), dialog);
                          const QList<QPushButton*> choices = dialog->findChildren<QPushButton*>(
                              QStringLiteral("standaloneImportChoiceDialogPrimaryButton"));
                          ASSERT_EQ(choices.size(), 2);
                          Driver::click(choices[1]); // the folder
                      });
    Driver::whenShown([] { return Driver::shownWindow<QFileDialog>(); },
                      [&driver, &typed, folder](QWidget* dialog) {
                          typePathAndAccept(driver, dialog, folder, QStringLiteral("folder-typed"));
                          typed = true;
                      });
    driver.clickTopButton(ui::topbar::kImportButtonId);
    // Done once the file-dialog handler has run and no file dialog is shown any more, within 30 s.
    EXPECT_TRUE(Driver::waitFor([&] { return typed && !Driver::shownWindow<QFileDialog>(); }, 30000))
        << "the folder was not chosen in the file dialog";
}

// The option's caption is built from the sizes: 2 rows and 3 columns look for "2 X 3" in a visible
// top-level popup named gridLayoutPopup; when several buttons match, the last one found is
// clicked.
void chooseGridLayout(Driver& driver, int rows, int columns)
{
    driver.clickTopButton(ui::topbar::kGridLayoutButtonId);
    const QString caption = QStringLiteral("%1 X %2").arg(rows).arg(columns);
    QPushButton* option = nullptr;
    ASSERT_TRUE(Driver::waitFor([&] {
        for (QWidget* popup : QApplication::topLevelWidgets()) {
            if (!popup->isVisible() || popup->objectName() != QLatin1String("gridLayoutPopup")) continue;
            for (QPushButton* button : popup->findChildren<QPushButton*>()) {
                if (button->text() == caption) option = button;
            }
        }
        return option != nullptr;
    })) << "the layout popup offers no " << caption.toStdString();
    driver.shot(QStringLiteral("layout-popup"));
    Driver::click(option);
    // The layout is in place once the driver finds the cell at the last row and column.
    ASSERT_TRUE(Driver::waitFor([&] { return driver.cell(rows, columns) != nullptr; })) << "no cell " << rows << "-" << columns;
    Driver::settle();
}

// True only when a window exists, its left panel is on page 1 and the list holds a row for the
// series.
bool studyListShows(Driver& driver, const QString& seriesInstanceUid)
{
    StandaloneBrowserWindow* window = driver.window();
    return window && window->leftPanel()->currentPage() == 1 &&
           window->leftPanel()->list()->rowForSeriesId(seriesInstanceUid).isValid();
}

void clickStudyListRow(Driver& driver, const QString& seriesInstanceUid)
{
    StudySeriesListWidget* list = driver.window()->leftPanel()->list();
    const QModelIndex row = list->rowForSeriesId(seriesInstanceUid);
    ASSERT_TRUE(row.isValid()) << seriesInstanceUid.toStdString();
    // The row is scrolled into view and the list settles before visualRect is read, so the click
    // lands on the row as shown; an empty rectangle fails the step.
    list->tree()->scrollTo(row);
    Driver::settle();
    const QRect rect = list->tree()->visualRect(row);
    ASSERT_FALSE(rect.isEmpty());
    Driver::click(list->tree()->viewport(), Qt::LeftButton, rect.center());
}

// Deletion takes two clicks: one on the row's delete button, then one on the confirm button.
void clickStudyListRowDelete(Driver& driver, const QString& seriesInstanceUid)
{
    StudySeriesListWidget* list = driver.window()->leftPanel()->list();
    const QModelIndex row = list->rowForSeriesId(seriesInstanceUid);
    ASSERT_TRUE(row.isValid()) << seriesInstanceUid.toStdString();
    list->tree()->scrollTo(row);
    Driver::settle();
    QWidget* viewport = list->tree()->viewport();
    DisplaySetRowDelegate* delegate = list->delegate();
    // The rectangles are worked out from the row's current index at each call, because the hover
    // and the first click repaint the list in between.
    const auto rectOf = [&](bool armed) {
        const QModelIndex current = list->rowForSeriesId(seriesInstanceUid);
        const DisplaySetRowDelegate::PaintData data = delegate->buildPaintData(current, false);
        const QRect card = delegate->buildCardRect(list->tree()->visualRect(current), data);
        return armed ? delegate->buildDeleteConfirmRect(card) : delegate->buildDeleteRect(card);
    };
    // A mouse move to the row body, 60 px left of the row's centre, comes first so the row is
    // hovered before its delete button is clicked.
    const QPoint body = list->tree()->visualRect(row).center() - QPoint(60, 0);
    QMouseEvent hover(QEvent::MouseMove, body, viewport->mapToGlobal(body), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(viewport, &hover);
    Driver::settle();
    Driver::click(viewport, Qt::LeftButton, rectOf(false).center());
    Driver::settle();
    Driver::click(viewport, Qt::LeftButton, rectOf(true).center());
}

// Empty when the driver has no window.
QString cellSeries(Driver& driver, int row, int column)
{
    StandaloneBrowserWindow* window = driver.window();
    return window ? window->centerViewPanel()->getDefaultModeViewportSeriesId(row, column) : QString();
}

// The two waits each get the full timeout, so 30000 ms can take up to 60000 ms in all; false when
// the series never reaches the cell or its image never appears.
bool waitForSeriesInCell(Driver& driver, const QString& seriesInstanceUid, int row, int column, int timeoutMs)
{
    return Driver::waitFor([&] { return cellSeries(driver, row, column) == seriesInstanceUid; }, timeoutMs) &&
           driver.waitForImage(row, column, timeoutMs);
}

void confirmNextMessageDialog(Driver& driver, const QString& reportKey, int timeoutMs)
{
    answerNextMessageDialog(driver, reportKey, QStringLiteral("standaloneMessageDialogConfirmButton"), timeoutMs);
}

// Only registers a handler and returns; when the dialog shows, its title and message labels, in
// that order and skipping any missing one, are reported under reportKey, shot under the same name,
// and the button with the given object name is clicked.
void answerNextMessageDialog(Driver& driver, const QString& reportKey, const QString& button, int timeoutMs)
{
    Driver::whenShown([] { return Driver::shownWindow<StandaloneMessageDialog>(); },
                      [&driver, reportKey, button](QWidget* dialog) {
                          QStringList texts;
                          for (const char* name : {"standaloneMessageDialogTitle", "standaloneMessageDialogMessage"}) {
                              if (auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name)))
                                  texts << label->text();
                          }
                          driver.report(reportKey, texts.join(QStringLiteral("\n")));
                          driver.shot(reportKey, dialog);
                          auto* answer = dialog->findChild<QPushButton*>(button);
                          ASSERT_NE(answer, nullptr) << button.toStdString();
                          Driver::click(answer);
                      },
                      timeoutMs);
}


QList<MeasurementCardWidget*> measurementCards(Driver& driver)
{
    return driver.window()->rightPanel()->findChildren<MeasurementCardWidget*>();
}

// findChildren also returns hidden cards, so only the visible ones are counted.
QList<QWidget*> segmentationCards(Driver& driver)
{
    QList<QWidget*> shown;
    for (QWidget* card : driver.window()->rightPanel()->findChildren<QWidget*>(QStringLiteral("segmentationCard"))) {
        if (card->isVisible()) shown << card;
    }
    return shown;
}

void openSegmentationTab(Driver& driver)
{
    auto* tabs = driver.window()->rightPanel()->findChild<StandaloneRightPanelTabs*>();
    ASSERT_NE(tabs, nullptr);
    // Clicks the centre of the segmentation tab's rectangle.
    Driver::click(tabs, Qt::LeftButton, tabs->tabRect(kSegmentationTab).center());
    Driver::settle();
}

// Clicks a tool of the tool strip, opening the strip first when it is shut.
void chooseStripTool(Driver& driver, const QString& id)
{
    const auto find = [&]() -> CenterToolButton* {
        for (CenterToolButton* button : driver.window()->findChildren<CenterToolButton*>()) {
            if (button->id() == id && button->isVisible()) return button;
        }
        return nullptr;
    };
    // A hidden button counts as absent, so the strip is opened through its top-bar button.
    if (!find()) driver.clickTopButton(ui::topbar::kToolPanelButtonId);
    ASSERT_TRUE(Driver::waitFor([&] { return find() != nullptr; })) << "the tool strip shows no " << id.toStdString();
    Driver::settle();
    // The button is looked up again after the settle rather than reusing the first result.
    Driver::click(find());
}

// Works on cell 1-1 and returns the new segmentation's id, or an empty string when creating it
// failed.
QString createSegmentationAndPaint(Driver& driver, int strokes)
{
    openSegmentationTab(driver);
    auto* create = driver.window()->rightPanel()->findChild<QAbstractButton*>(QStringLiteral("segmentationCreateButton"));
    EXPECT_NE(create, nullptr);
    if (!create) return {};
    // Counted before creating, so the new card shows as the count plus one.
    const int before = int(segmentationCards(driver).size());
    // A series that owns a segmentation (from an earlier start on this library) brings it into
    // the cell; once it shows, creating another one there asks first.
    const QString series = cellSeries(driver, 1, 1);
    const QString viewportId = driver.window()->centerViewPanel()->getDefaultModeViewportId(1, 1);
    const auto cellShowsOne = [&] {
        const auto active =
            render::tools::stateManagement::segmentation::SegmentationStateManager::instance().getActiveSegmentation(viewportId);
        return active && active->visible;
    };
    // When the service already lists a segmentation for this series, the step waits for it to show
    // in the cell before deciding whether a replace question will come.
    const QList<services::models::SegmentationListItem> listed = services::SegmentationService::instance().segmentations();
    if (std::any_of(listed.cbegin(), listed.cend(), [&](const auto& item) { return item.seriesId == series; })) {
        EXPECT_TRUE(Driver::waitFor(cellShowsOne, 30000)) << "the series' segmentation did not come with it";
    }
    // The confirm handler is registered before the create click, which would otherwise leave the
    // replace question unanswered.
    if (cellShowsOne()) confirmNextMessageDialog(driver, QStringLiteral("createReplaces"));
    Driver::click(create);
    EXPECT_TRUE(Driver::waitFor([&] { return segmentationCards(driver).size() == before + 1; }, 30000))
        << "no new segmentation card after create";
    QString id;
    // If several segmentations belong to the cell's series, the last one listed is taken.
    for (const auto& item : services::SegmentationService::instance().segmentations()) {
        if (item.seriesId == cellSeries(driver, 1, 1)) id = item.segmentationId;
    }
    EXPECT_FALSE(id.isEmpty()) << "no segmentation on the series of cell 1-1";
    if (id.isEmpty()) return {};
    driver.shot(QStringLiteral("segmentation-created"));

    chooseStripTool(driver, QStringLiteral("brush"));
    render::core::StackViewport* viewport = driver.cellViewport(1, 1);
    const QPoint centre = viewport->rect().center();
    QJsonArray slices;
    for (int stroke = 0; stroke < strokes; ++stroke) {
        if (stroke > 0) {
            // From the second stroke on, the wheel moves over the centre by -2 and the step waits
            // for the slice index to change, so each stroke lands on a different slice.
            const int index = viewport->getCurrentImageIdIndex();
            Driver::wheel(viewport, centre, -2);
            EXPECT_TRUE(Driver::waitFor([&] { return viewport->getCurrentImageIdIndex() != index; }));
        }
        slices << viewport->getCurrentImageIdIndex();
        // Strokes 0, 1 and 2 run 25 px above the centre, through it and 25 px below it, each a
        // horizontal drag from 50 px left of that line's centre to 50 px right.
        const QPoint offset(0, (stroke - 1) * 25);
        Driver::drag(viewport, Qt::LeftButton, centre + offset - QPoint(50, 0), centre + offset + QPoint(50, 0), {},
                     10);
        Driver::settle();
    }
    // One slice index per stroke, in stroke order.
    driver.report(QStringLiteral("slices"), slices);
    // The service is asked whether the labelmap holds any non-zero voxel, which shows the strokes
    // were painted.
    EXPECT_TRUE(Driver::waitFor([&] { return services::SegmentationService::instance().hasNonZeroVolumeLabelmapData(id); }))
        << "the strokes painted nothing";
    driver.shot(QStringLiteral("painted"));
    return id;
}

void openSettings(Driver& driver)
{
    driver.clickTopButton(ui::topbar::kSettingButtonId);
    ASSERT_TRUE(Driver::waitFor([&] { return driver.window()->isSettingsPageVisible(); })) << "no settings page";
    Driver::settle();
}

// The language control is the first visible widget whose class name ends in SettingsSelectButton;
// its popup list is searched for the code.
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
    driver.shot(QStringLiteral("language-list-") + code);
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        bool matches = false;
        // An item matches when any of eight user roles, Qt::UserRole to Qt::UserRole + 7, holds
        // the code as a string.
        for (int role = Qt::UserRole; role < Qt::UserRole + 8; ++role) {
            if (item->data(role).toString() == code) matches = true;
        }
        if (!matches) continue;
        list->scrollToItem(item);
        Driver::click(list->viewport(), Qt::LeftButton, list->visualItemRect(item).center());
        break;
    }
    // When no item matched, nothing is clicked and this wait fails, reporting the language still
    // active.
    ASSERT_TRUE(Driver::waitFor([&] { return services::LanguageService::instance().activeLanguage() == code; }))
        << "the language is " << services::LanguageService::instance().activeLanguage().toStdString();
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

// Opens settings, clicks the section button whose sectionIndex property is 3 (the one the failure
// message calls storage) and returns the visible secondary action button, the last one if several;
// returns nullptr after an EXPECT failure.
QPushButton* openStorageClearButton(Driver& driver)
{
    openSettings(driver);
    SettingsPage* page = driver.window()->settingsPage();
    QPushButton* storage = nullptr;
    for (QPushButton* button : page->findChildren<QPushButton*>(QStringLiteral("settingsSectionButton"))) {
        if (button->property("sectionIndex").toInt() == 3) storage = button;
    }
    EXPECT_NE(storage, nullptr) << "the settings page shows no storage section";
    if (storage == nullptr) return nullptr;
    Driver::click(storage);
    QPushButton* clear = nullptr;
    EXPECT_TRUE(Driver::waitFor([&] {
        for (QPushButton* button : page->findChildren<QPushButton*>(QStringLiteral("settingsSecondaryActionButton"))) {
            if (button->isVisible()) clear = button;
        }
        return clear != nullptr;
    })) << "the storage section shows no clear button";
    return clear;
}

// The widget's top-left corner in window coordinates plus its size, as a JSON object that a phase
// can report.
QJsonObject rectInWindow(Driver& driver, QWidget* widget)
{
    const QPoint topLeft = widget->mapTo(driver.window(), QPoint(0, 0));
    return {{QStringLiteral("x"), topLeft.x()},
            {QStringLiteral("y"), topLeft.y()},
            {QStringLiteral("width"), widget->width()},
            {QStringLiteral("height"), widget->height()}};
}

} // namespace e2e
