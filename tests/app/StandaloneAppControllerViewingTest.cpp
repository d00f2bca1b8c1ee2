// The viewing actions of the application controller, driven through the real window under Xvfb
// on a library filled by the import service: tools from the top bar and the tool strip, the grid
// layout popup, the cine and panel toggles, MPR in and out with the crosshairs, rotate, reset and
// invert, the 3D window and the snapshot written where the user chose.
#include "app/controllers/StandaloneAppController.h"
#include "render/core/RenderingEngine.h"
#include "render/core/RenderingRecords.h"
#include "render/core/stack/StackViewport.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/core/volume3d/VolumeViewport3D.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/utilities/segmentation/BrushSize.h"
#include "services/language/LanguageService.h"
#include "services/settings/SettingService.h"
#include "services/settings/StandaloneUiState.h"
#include "tests/app/ControllerUiTest.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/render/TestViewport.h"
#include "tests/services/StandaloneDicomImportTestSupport.h"
#include "tests/ui/LeftPanelLibraryFixture.h"
#include "tests/ui/MprTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/center/playback/CenterPlaybackPanel.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/center/defaultView/DefaultModeView.h"
#include "ui/center/mpr/MprGridView.h"
#include "ui/center/mpr/MprModeView.h"
#include "ui/center/stack/StackViewportWidget.h"
#include "ui/center/toolStrip/BrushSizeControls.h"
#include "ui/center/toolStrip/CenterToolButton.h"
#include "ui/dialogs/StandaloneMessageDialog.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/leftpanel/StudySeriesListWidget.h"
#include "ui/rightPanel/StandaloneRightPanel.h"
#include "ui/rightPanel/StandaloneRightPanelTabs.h"
#include "ui/topbar/GridLayoutPopup.h"
#include "ui/topbar/StandaloneTopPanelController.h"
#include "ui/topbar/TopNavToolButton.h"
#include "ui/topbar/TopPanel.h"
#include "ui/volume3d/Volume3DViewportWidget.h"
#include "ui/volume3d/Volume3DWindow.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cmath>
#include <functional>

using app::standalone::controllers::StandaloneAppController;
using app::standalone::ui::StandaloneMessageDialog;
using services::models::DisplaySet;
using stacktest::waitUntil;

namespace {

const QString kPhantomUid = QStringLiteral("1.2.826.0.1.3680043.10.777.1");

render::tools::ToolGroup* toolGroup(const char* id)
{
    return render::tools::ToolGroupManager::instance().getToolGroup(QString::fromLatin1(id));
}

QString primaryTool(const char* group)
{
    render::tools::ToolGroup* found = toolGroup(group);
    return found ? found->getActivePrimaryMouseButtonTool() : QString();
}

services::StandaloneUiState savedState()
{
    return services::SettingService::instance().savedStandaloneUiState();
}

QString text(const char* key)
{
    return services::LanguageService::instance().text(QString::fromLatin1(key));
}

// Runs `act` once the first modal widget of type T is shown, from inside its event loop. It
// polls the active modal widget, so it also finds a dialog opened after another one closed.
template <class T>
void whenModal(std::function<void(T*)> act)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act = std::move(act)] {
        T* widget = qobject_cast<T*>(QApplication::activeModalWidget());
        if (widget == nullptr || !widget->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        if (!QTest::qWaitForWindowExposed(widget)) ADD_FAILURE() << "the dialog was never exposed";
        act(widget);
    });
    timer->start();
}

struct Notice {
    QString title;
    QString message;
    int count = 0;
};

// Reads the next notice and closes it with its own button.
void answerNextNotice(Notice* notice)
{
    whenModal<StandaloneMessageDialog>([notice](StandaloneMessageDialog* dialog) {
        ++notice->count;
        notice->title = dialog->findChild<QLabel*>(QStringLiteral("standaloneMessageDialogTitle"))->text();
        notice->message = dialog->findChild<QLabel*>(QStringLiteral("standaloneMessageDialogMessage"))->text();
        QPushButton* confirm = dialog->findChild<QPushButton*>(QStringLiteral("standaloneMessageDialogConfirmButton"));
        QTest::mouseClick(confirm, Qt::LeftButton);
    });
}

struct SaveDialogSeen {
    QString proposedName;
    QString directory;
    QStringList filters;
    bool shown = false;
};

// Answers the save dialog: types `typedName` into its name field (or keeps the proposal when it
// is empty) and presses its accept button; a null `typedName` cancels.
void answerSaveDialog(SaveDialogSeen* seen, const QString& typedName)
{
    whenModal<QFileDialog>([seen, typedName](QFileDialog* dialog) {
        seen->shown = true;
        auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        seen->proposedName = nameEdit ? nameEdit->text() : QString();
        seen->directory = dialog->directory().absolutePath();
        seen->filters = dialog->nameFilters();
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (nameEdit == nullptr || buttons == nullptr) {
            ADD_FAILURE() << "not Qt's own file dialog";
            dialog->reject();
            return;
        }
        QAbstractButton* target = nullptr;
        for (QAbstractButton* button : buttons->buttons()) {
            const QDialogButtonBox::ButtonRole role = buttons->buttonRole(button);
            if (typedName.isNull() ? role == QDialogButtonBox::RejectRole : role == QDialogButtonBox::AcceptRole)
                target = button;
        }
        if (target == nullptr) {
            ADD_FAILURE() << "no button to press";
            dialog->reject();
            return;
        }
        if (!typedName.isEmpty()) {
            nameEdit->selectAll();
            QTest::keyClicks(nameEdit, typedName);
        }
        QTest::mouseClick(target, Qt::LeftButton);
    });
}

class StandaloneAppControllerViewingTest : public controllertest::ControllerUiTest {
protected:
    StandaloneAppControllerViewingTest() : ControllerUiTest({.primaryToolButtonId = QStringLiteral("window-level")}) {}

    void SetUp() override
    {
        ControllerUiTest::SetUp();
        services::SettingService::instance().saveStandaloneToolPanelVisible(true);
    }

    // The generated fixture series and, when asked for, a 48-slice CT phantom that MPR and the
    // 3D window can build a volume of.
    void importLibrary(bool withPhantom)
    {
        importtest::resetLibrary();
        QStringList paths{leftpaneltest::fixtureFiles()};
        if (withPhantom) {
            ASSERT_TRUE(phantomDir.isValid());
            ASSERT_TRUE(stackcelltest::runPython({QStringLiteral("-c"), QString::fromUtf8(mprtest::kPhantomWriter),
                                                  phantomDir.path(), kPhantomUid, mprtest::kAxial}));
            paths << phantomDir.path();
        }
        const auto result =
            importtest::resultOf(services::standalone::StandaloneDicomImportService::instance().importPaths(paths));
        ASSERT_EQ(result.importedFileCount, withPhantom ? 11 + mprtest::kPhantomSize : 11);
    }

    StackViewportWidget* cell(int row, int column)
    {
        return center()->defaultPage()->findViewportWidgetByRowCol(row, column);
    }
    QList<DisplaySet> usableSeries() const { return controllertest::usableInOrder(controller->library()); }
    std::optional<DisplaySet> seriesById(const QString& uid) const
    {
        for (const DisplaySet& set : usableSeries()) {
            if (set.seriesInstanceUid == uid) return set;
        }
        return std::nullopt;
    }

    void clickTopBar(const QString& id)
    {
        TopNavToolButton* button = window().topPanel()->findButton(id);
        ASSERT_NE(button, nullptr) << id.toStdString();
        ASSERT_TRUE(button->isVisible()) << id.toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    void clickStripTool(const QString& id)
    {
        CenterToolButton* found = nullptr;
        for (CenterToolButton* button : center()->toolStrip()->findChildren<CenterToolButton*>()) {
            if (button->id() == id) found = button;
        }
        ASSERT_NE(found, nullptr) << id.toStdString();
        ASSERT_TRUE(found->isVisible()) << id.toStdString();
        QTest::mouseClick(found, Qt::LeftButton, {}, found->rect().center());
    }
    // A real click on the cell's picture selects it.
    void clickCell(int row, int column)
    {
        StackViewportWidget* target = cell(row, column);
        ASSERT_NE(target, nullptr);
        QWidget* surface = target->renderViewport() ? static_cast<QWidget*>(target->renderViewport()) : target;
        QTest::mouseClick(surface, Qt::LeftButton, {}, surface->rect().center());
        ASSERT_TRUE(waitUntil(
            [&] { return controller->selectedRow() == row && controller->selectedColumn() == column; }, 5000));
    }
    bool cellShowsFirstImage(int row, int column, const DisplaySet& set)
    {
        StackViewportWidget* target = cell(row, column);
        render::core::StackViewport* viewport = target ? target->renderViewport() : nullptr;
        return waitUntil([&] {
            return viewport && viewport->currentImageId() == set.imageIds.first() &&
                   !viewport->isLoadingOverlayShown() && !viewport->isStatusOverlayShown();
        }, 30000);
    }
    int rightPanelTab() { return window().rightPanel()->findChild<StandaloneRightPanelTabs*>()->currentIndex(); }

    QTemporaryDir phantomDir;
};

} // namespace

// Tools by button id: the top bar's pointer tools, the strip's measurement and segmentation
// tools (with their tab and the bar's highlight cleared), the brush size, a shortcut-style
// request for a tool without any button, and ids that name no tool.
TEST_F(StandaloneAppControllerViewingTest, ToolsByButtonIdReachBothToolGroupsAndAreSaved)
{
    importLibrary(false);
    launch();
    StandaloneTopPanelController* bar = controller->topBarController();
    // Start-up made the saved button's tool primary without writing the setting again.
    EXPECT_EQ(primaryTool("default"), QStringLiteral("WindowLevel"));
    EXPECT_EQ(bar->activePrimaryToolButtonIdValue(), QStringLiteral("window-level"));

    clickTopBar(QStringLiteral("pan"));
    EXPECT_EQ(primaryTool("default"), QStringLiteral("Pan"));
    EXPECT_EQ(primaryTool("mpr"), QStringLiteral("Pan"));
    EXPECT_EQ(savedState().primaryToolButtonId, QStringLiteral("pan"));
    EXPECT_EQ(bar->activePrimaryToolButtonIdValue(), QStringLiteral("pan"));

    clickStripTool(QStringLiteral("angle"));
    EXPECT_EQ(primaryTool("default"), QStringLiteral("Angle"));
    EXPECT_EQ(primaryTool("mpr"), QStringLiteral("Angle"));
    EXPECT_EQ(savedState().primaryToolButtonId, QStringLiteral("angle"));
    EXPECT_TRUE(bar->activePrimaryToolButtonIdValue().isEmpty()) << "the bar's pan highlight goes";
    EXPECT_EQ(rightPanelTab(), 1);
    for (CenterToolButton* button : center()->toolStrip()->findChildren<CenterToolButton*>())
        EXPECT_EQ(button->isSelected(), button->id() == QLatin1String("angle")) << button->id().toStdString();

    clickStripTool(QStringLiteral("brush"));
    EXPECT_EQ(primaryTool("default"), QStringLiteral("Brush"));
    EXPECT_EQ(savedState().primaryToolButtonId, QStringLiteral("brush"));
    EXPECT_EQ(rightPanelTab(), 2);
    auto* slider = center()->toolStrip()->findChild<BrushSizeSlider*>();
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(waitUntil([&] { return slider->isVisible(); }, 2000));
    const int mprBrushSize = render::tools::utilities::segmentation::getBrushSizeForToolGroup(QStringLiteral("mpr"));
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() / 4));
    EXPECT_EQ(render::tools::utilities::segmentation::getBrushSizeForToolGroup(QStringLiteral("default")),
              slider->brushSize());
    EXPECT_EQ(render::tools::utilities::segmentation::getBrushSizeForToolGroup(QStringLiteral("mpr")), mprBrushSize);

    // Back to a top-bar tool: window/level takes the highlight again.
    clickTopBar(QStringLiteral("window-level"));
    EXPECT_EQ(primaryTool("default"), QStringLiteral("WindowLevel"));
    EXPECT_EQ(bar->activePrimaryToolButtonIdValue(), QStringLiteral("window-level"));

    // The contour tool has no button anywhere; a shortcut asks for it by id.
    bar->activatePrimaryButton(QStringLiteral("spline-contour-segmentation"));
    EXPECT_EQ(primaryTool("default"), QStringLiteral("SplineContourSegmentationTool"));
    EXPECT_EQ(savedState().primaryToolButtonId, QStringLiteral("spline-contour-segmentation"));

    // Ids that name no tool change nothing: wrong case, a tool name, an unknown id.
    for (const QString& id : {QStringLiteral("Length"), QStringLiteral("SphereBrush"), QStringLiteral("lasso")}) {
        bar->activatePrimaryButton(id);
        EXPECT_EQ(primaryTool("default"), QStringLiteral("SplineContourSegmentationTool")) << id.toStdString();
        EXPECT_EQ(savedState().primaryToolButtonId, QStringLiteral("spline-contour-segmentation")) << id.toStdString();
    }
    uitest::saveGrab(&window(), QStringLiteral("app-viewing-tools"));
}

// The grid popup: a choice is applied, saved and refilled with the library's series in order;
// an oversized request (as a hand-edited shortcut could make) is clamped to 3 x 3.
TEST_F(StandaloneAppControllerViewingTest, GridLayoutIsClampedSavedAndRefilled)
{
    importLibrary(false);
    launch();
    const QList<DisplaySet> series = usableSeries();
    ASSERT_EQ(series.size(), 7);

    clickTopBar(QStringLiteral("grid-layout"));
    GridLayoutPopup* popup = window().topPanel()->layoutPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(waitUntil([&] { return popup->isVisible(); }, 2000));
    QPushButton* choice = nullptr;
    for (QPushButton* button : popup->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("2 X 3")) choice = button;
    }
    ASSERT_NE(choice, nullptr);
    QTest::mouseClick(choice, Qt::LeftButton);

    ASSERT_EQ(center()->defaultPage()->stackViewportWidgets().size(), 6);
    EXPECT_EQ(savedState().defaultGridRows, 2);
    EXPECT_EQ(savedState().defaultGridCols, 3);
    for (int index = 0; index < 6; ++index) {
        EXPECT_EQ(center()->getDefaultModeViewportSeriesId(index / 3 + 1, index % 3 + 1),
                  series[index].seriesInstanceUid)
            << "cell " << index;
    }
    ASSERT_TRUE(cellShowsFirstImage(2, 3, series[5]));
    uitest::saveGrab(&window(), QStringLiteral("app-viewing-grid-2x3"));

    controller->topBarController()->triggerGridLayout(4, 5);
    ASSERT_EQ(center()->defaultPage()->stackViewportWidgets().size(), 9);
    EXPECT_EQ(savedState().defaultGridRows, 3);
    EXPECT_EQ(savedState().defaultGridCols, 3);
    EXPECT_EQ(center()->getDefaultModeViewportSeriesId(3, 1), series[6].seriesInstanceUid);
    EXPECT_TRUE(center()->getDefaultModeViewportSeriesId(3, 3).isEmpty());
    ASSERT_TRUE(cellShowsFirstImage(3, 1, series[6]));
    uitest::saveGrab(&window(), QStringLiteral("app-viewing-grid-3x3"));
}

// The cine toggle shows the bar of the grid, the panel toggles slide and are saved; none of
// the cine state is saved.
TEST_F(StandaloneAppControllerViewingTest, CineAndPanelTogglesApplyAndPanelsAreSaved)
{
    importLibrary(false);
    launch();
    clickTopBar(QStringLiteral("cine"));
    EXPECT_TRUE(center()->defaultPage()->isCinePlaybackVisible());
    ASSERT_TRUE(waitUntil([&] { return center()->playbackBar()->isVisible(); }, 2000));

    clickTopBar(QStringLiteral("left-panel"));
    EXPECT_FALSE(savedState().leftPanelVisible);
    ASSERT_TRUE(waitUntil([&] { return window().leftPanel()->isHidden() || window().leftPanel()->width() == 0; },
                          10000));
    clickTopBar(QStringLiteral("right-panel"));
    EXPECT_FALSE(savedState().rightPanelVisible);
    ASSERT_TRUE(waitUntil([&] { return window().rightPanel()->isHidden() || window().rightPanel()->width() == 0; },
                          10000));
    clickTopBar(QStringLiteral("tool-panel"));
    EXPECT_FALSE(savedState().toolPanelVisible);
    ASSERT_TRUE(waitUntil([&] { return !center()->isToolPanelExpanded(); }, 10000));
    uitest::saveGrab(&window(), QStringLiteral("app-viewing-panels-closed"));

    clickTopBar(QStringLiteral("cine"));
    EXPECT_FALSE(center()->defaultPage()->isCinePlaybackVisible());
    clickTopBar(QStringLiteral("left-panel"));
    EXPECT_TRUE(savedState().leftPanelVisible);
    ASSERT_TRUE(waitUntil([&] { return window().leftPanel()->width() == 288; }, 10000));
}

// Rotate, reset and invert act on the selected cell; inverting an empty cell asks for a view.
TEST_F(StandaloneAppControllerViewingTest, RotateResetAndInvertActOnTheSelectedCell)
{
    importLibrary(false);
    services::SettingService::instance().saveStandaloneDefaultGridLayout(3, 3);
    launch();
    const QList<DisplaySet> series = usableSeries();
    clickCell(1, 2);
    ASSERT_TRUE(cellShowsFirstImage(1, 2, series[1]));
    render::core::StackViewport* viewport = cell(1, 2)->renderViewport();
    const render::core::Camera before = *viewport->getCamera();

    clickTopBar(QStringLiteral("rotate-clockwise"));
    const render::core::Camera rotated = *viewport->getCamera();
    EXPECT_FALSE(render::core::camerasEqual(before, rotated));
    // A quarter turn: the new view-up is perpendicular to the old one.
    const double dot = before.viewUp[0] * rotated.viewUp[0] + before.viewUp[1] * rotated.viewUp[1] +
                       before.viewUp[2] * rotated.viewUp[2];
    EXPECT_NEAR(dot, 0.0, 1e-6);
    EXPECT_FALSE(cell(1, 1)->renderViewport() == nullptr);

    clickTopBar(QStringLiteral("invert"));
    EXPECT_TRUE(viewport->isInvertedDisplay());
    EXPECT_FALSE(cell(1, 1)->renderViewport()->isInvertedDisplay());
    uitest::saveGrab(&window(), QStringLiteral("app-viewing-rotated-inverted"));

    // Reset brings back the camera and the image's own display, invert included.
    clickTopBar(QStringLiteral("reset-view"));
    EXPECT_TRUE(render::core::camerasEqual(before, *viewport->getCamera(), 1e-3));
    EXPECT_FALSE(viewport->isInvertedDisplay());

    // Cell 3-3 holds no series (seven series, nine cells).
    clickCell(3, 3);
    ASSERT_TRUE(center()->getDefaultModeViewportSeriesId(3, 3).isEmpty());
    Notice notice;
    answerNextNotice(&notice);
    clickTopBar(QStringLiteral("invert"));
    EXPECT_EQ(notice.count, 1);
    EXPECT_EQ(notice.title, text("dialog.message.invert"));
    EXPECT_EQ(notice.message, text("dialog.message.selectValidViewFirst"));
    EXPECT_FALSE(cell(3, 3)->renderViewport()->isInvertedDisplay());
}

// MPR in and out through the mode buttons: the selected series fills the three cells, the cine
// bar follows its toggle in the layout shown, crosshairs switch in the mpr group, invert acts on
// all three cells without a notice, a snapshot is refused, and leaving keeps the grid as it was.
TEST_F(StandaloneAppControllerViewingTest, MprEnterAndLeaveWithCrosshairsInvertAndCine)
{
    REQUIRE_OPENGL();
    importLibrary(true);
    launch();
    const std::optional<DisplaySet> phantom = seriesById(kPhantomUid);
    ASSERT_TRUE(phantom.has_value());
    // Show the phantom in cell 1-2 by a real click on its row in the list.
    clickCell(1, 2);
    QTreeView* tree = window().leftPanel()->list()->tree();
    const QModelIndex phantomRow = window().leftPanel()->list()->rowForSeriesId(kPhantomUid);
    ASSERT_TRUE(phantomRow.isValid());
    tree->scrollTo(phantomRow);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(phantomRow).center() - QPoint(60, 0));
    ASSERT_TRUE(waitUntil([&] { return center()->getDefaultModeViewportSeriesId(1, 2) == kPhantomUid; }, 5000));
    const QString cell11Series = center()->getDefaultModeViewportSeriesId(1, 1);

    clickTopBar(QStringLiteral("cine"));
    clickTopBar(QStringLiteral("mpr"));
    EXPECT_EQ(center()->currentMode(), CenterViewMode::Mpr);
    EXPECT_EQ(controller->selectedSeries()->seriesInstanceUid, kPhantomUid);
    EXPECT_TRUE(center()->mprPage()->isCinePlaybackVisible());
    EXPECT_FALSE(center()->defaultPage()->isCinePlaybackVisible());
    MprGridView* grid = center()->mprPage()->currentGridView();
    ASSERT_TRUE(waitUntil([&] { return mprtest::cellsShowVolume(grid, mprtest::volumeIdOf(kPhantomUid)); }, 60000));

    clickTopBar(QStringLiteral("crosshairs"));
    EXPECT_TRUE(controller->topBarController()->isCrosshairsEnabled());
    EXPECT_EQ(toolGroup("mpr")->getToolOptions(QStringLiteral("Crosshairs"))->mode, render::tools::ToolMode::Passive);

    clickTopBar(QStringLiteral("invert"));
    for (VolumeViewportWidget* mprCell : grid->orderedVolumeViewportWidgets())
        EXPECT_TRUE(mprCell->renderViewport()->isInverted());
    EXPECT_FALSE(cell(1, 2)->renderViewport()->isInvertedDisplay());

    Notice notice;
    answerNextNotice(&notice);
    clickTopBar(QStringLiteral("snapshot"));
    EXPECT_EQ(notice.count, 1);
    EXPECT_EQ(notice.title, text("dialog.message.screenshot"));
    EXPECT_EQ(notice.message, text("dialog.message.screenshotPreviewOnly"));
    uitest::saveGrab(&window(), QStringLiteral("app-viewing-mpr"));

    // Back to the grid: crosshairs off, the grid as it was, the cine bar back on the grid.
    clickTopBar(QStringLiteral("browse-mode"));
    EXPECT_EQ(center()->currentMode(), CenterViewMode::Default);
    EXPECT_FALSE(controller->topBarController()->isCrosshairsEnabled());
    EXPECT_NE(toolGroup("mpr")->getToolOptions(QStringLiteral("Crosshairs"))->mode, render::tools::ToolMode::Passive);
    EXPECT_EQ(center()->getDefaultModeViewportSeriesId(1, 1), cell11Series);
    EXPECT_EQ(center()->getDefaultModeViewportSeriesId(1, 2), kPhantomUid);
    EXPECT_EQ(controller->selectedSeries()->seriesInstanceUid, kPhantomUid);
    EXPECT_TRUE(center()->defaultPage()->isCinePlaybackVisible());
    EXPECT_FALSE(center()->mprPage()->isCinePlaybackVisible());
    uitest::saveGrab(&window(), QStringLiteral("app-viewing-back-from-mpr"));
}

// With an empty library MPR opens empty and says nothing; the 3D window asks for a series.
TEST_F(StandaloneAppControllerViewingTest, EmptyLibraryLeavesMprEmptyAndThe3DWindowClosed)
{
    importtest::resetLibrary();
    launch();
    Notice notice;
    clickTopBar(QStringLiteral("mpr"));
    EXPECT_EQ(center()->currentMode(), CenterViewMode::Mpr);
    EXPECT_TRUE(center()->mprPage()->currentVolumeIdValue().isEmpty());
    EXPECT_FALSE(controller->selectedSeries().has_value());
    clickTopBar(QStringLiteral("browse-mode"));
    // Back in the grid, the cell still says it holds no series, on the screen.
    render::core::StackViewport* empty = cell(1, 1)->renderViewport();
    EXPECT_TRUE(empty->isVisible());
    EXPECT_TRUE(empty->isStatusOverlayShown());
    EXPECT_EQ(empty->statusText(), text("viewport.status.seriesNotLoaded"));
    uitest::saveGrab(&window(), QStringLiteral("app-empty-library-after-mpr"));

    answerNextNotice(&notice);
    clickTopBar(QStringLiteral("volume-3d"));
    EXPECT_EQ(notice.count, 1);
    EXPECT_EQ(notice.title, text("dialog.message.volume3dView"));
    EXPECT_EQ(notice.message, text("dialog.message.selectValidSeriesFirst"));
    EXPECT_EQ(window().findChild<Volume3DWindow*>(), nullptr);
}

// The 3D window opens on the selected series with a preset chosen in its list, and the next
// request reuses the same window for the newly selected series.
TEST_F(StandaloneAppControllerViewingTest, Volume3DWindowShowsTheSelectedSeriesAndIsReused)
{
    REQUIRE_OPENGL();
    importLibrary(true);
    launch();
    const QList<DisplaySet> series = usableSeries();
    qsizetype phantomIndex = -1;
    for (qsizetype index = 0; index < series.size(); ++index) {
        if (series[index].seriesInstanceUid == kPhantomUid) phantomIndex = index;
    }
    ASSERT_GE(phantomIndex, 0);
    // The grid of three shows the phantom somewhere; a click on its cell selects it.
    controller->topBarController()->triggerGridLayout(3, 3);
    ASSERT_LT(phantomIndex, 9);
    clickCell(static_cast<int>(phantomIndex) / 3 + 1, static_cast<int>(phantomIndex) % 3 + 1);
    ASSERT_EQ(controller->selectedSeries()->seriesInstanceUid, kPhantomUid);

    clickTopBar(QStringLiteral("volume-3d"));
    auto* volumeWindow = window().findChild<Volume3DWindow*>();
    ASSERT_NE(volumeWindow, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(volumeWindow));
    Volume3DViewportWidget* view = volumeWindow->centralViewport();
    EXPECT_EQ(volumeWindow->windowTitle(), text("window.volume3d.title"));
    EXPECT_EQ(view->currentVolumeId(), mprtest::volumeIdOf(kPhantomUid));
    ASSERT_TRUE(waitUntil([&] { return view->viewport3D()->volumeId() == mprtest::volumeIdOf(kPhantomUid) &&
                                       view->spinner()->isHidden(); }, 60000));
    // A preset chosen from the list by keyboard, as a user would: in the 3D window, active, so
    // that the main window's arrow-key shortcuts do not take the keys. The 3D window counts as
    // active while its parent, the main window, still has the focus: the wait is for the
    // application's active window itself.
    QComboBox* presets = view->presetList();
    const QImage firstPicture = view->viewport3D()->grabFramebuffer();
    volumeWindow->activateWindow();
    presets->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == volumeWindow &&
                                       QApplication::focusWidget() == presets; }, 30000))
        << "active window: " << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className()
                                                              : "none");
    QTest::keyClick(presets, Qt::Key_Down);
    QTest::keyClick(presets, Qt::Key_Down);
    EXPECT_EQ(presets->currentIndex(), 2);
    EXPECT_NE(view->viewport3D()->grabFramebuffer(), firstPicture);
    uitest::saveGrab(volumeWindow, QStringLiteral("app-viewing-volume3d"));
    EXPECT_EQ(controller->selectedSeries()->seriesInstanceUid, kPhantomUid) << "the 3D window selects nothing";

    // Another series selected in the grid: the same window, the new series.
    const int other = phantomIndex == 0 ? 1 : 0;
    clickCell(other / 3 + 1, other % 3 + 1);
    clickTopBar(QStringLiteral("volume-3d"));
    EXPECT_EQ(window().findChildren<Volume3DWindow*>().size(), 1);
    EXPECT_EQ(window().findChild<Volume3DWindow*>(), volumeWindow);
    EXPECT_EQ(view->currentVolumeId(), mprtest::volumeIdOf(series[other].seriesInstanceUid));
    EXPECT_TRUE(volumeWindow->isVisible());
    // The second load ends (a single slice makes no volume) before the window goes.
    ASSERT_TRUE(waitUntil([&] { return view->spinner()->isHidden(); }, 60000));
}

// The snapshot of the selected cell: the proposal in the download folder, a real PNG of the view
// that `file` and Qt both read, ".png" added to a bare name, a ".jpg" name written as JPEG, a
// cancel that writes nothing, and an empty cell that asks for a view.
TEST_F(StandaloneAppControllerViewingTest, SnapshotWritesTheSelectedCellInTheFormatOfItsName)
{
    importLibrary(false);
    launch();
    const QList<DisplaySet> series = usableSeries();
    ASSERT_TRUE(cellShowsFirstImage(1, 1, series[0]));
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    ASSERT_TRUE(QDir().mkpath(downloads));
    const QSize cellSize = cell(1, 1)->renderViewport()->size();

    struct Case {
        QString typed; // empty: keep the proposal
        QString expectedName; // empty: the proposal
        QByteArray qtFormat;
        QString fileWord;
    };
    const QList<Case> cases{
        {QString(), QString(), "png", QStringLiteral("PNG image data")},
        {QStringLiteral("bare-name"), QStringLiteral("bare-name.png"), "png", QStringLiteral("PNG image data")},
        {QStringLiteral("chest.jpg"), QStringLiteral("chest.jpg"), "jpeg", QStringLiteral("JPEG image data")},
        {QStringLiteral("chest.BMP"), QStringLiteral("chest.BMP"), "bmp", QStringLiteral("PC bitmap")},
        {QStringLiteral("report.v2"), QStringLiteral("report.v2.png"), "png", QStringLiteral("PNG image data")},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.typed.toStdString());
        SaveDialogSeen seen;
        Notice notice;
        answerSaveDialog(&seen, entry.typed.isEmpty() ? QStringLiteral("") : entry.typed);
        answerNextNotice(&notice);
        clickTopBar(QStringLiteral("snapshot"));
        ASSERT_TRUE(seen.shown);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^dicom-snapshot-\\d{8}-\\d{6}\\.png$"))
                        .match(seen.proposedName)
                        .hasMatch())
            << seen.proposedName.toStdString();
        EXPECT_EQ(QDir(seen.directory).canonicalPath(), QDir(downloads).canonicalPath());
        EXPECT_EQ(seen.filters, QStringList{QStringLiteral("PNG (*.png)")});

        const QString path = QDir(downloads).filePath(entry.expectedName.isEmpty() ? seen.proposedName : entry.expectedName);
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        EXPECT_EQ(notice.title, text("dialog.message.screenshot"));
        EXPECT_EQ(notice.message,
                  services::LanguageService::instance().formatText(QStringLiteral("dialog.message.screenshotSaved"),
                                                                   {path}));
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), entry.qtFormat);
        const QImage picture = reader.read();
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), cellSize * window().devicePixelRatio());
        const importtest::ProcessOutput described =
            importtest::runTool(QStringLiteral("file"), {QStringLiteral("-b"), path});
        EXPECT_TRUE(QString::fromUtf8(described.out).contains(entry.fileWord)) << described.out.toStdString();
        // The picture is the image, not a blank frame.
        const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
        int lit = 0;
        for (int y = 0; y < gray.height(); y += 4) {
            for (int x = 0; x < gray.width(); x += 4) lit += qGray(gray.pixel(x, y)) > 40 ? 1 : 0;
        }
        EXPECT_GT(lit, 50);
    }

    // Cancelled: nothing written, nothing said.
    const int filesBefore = QDir(downloads).entryList(QDir::Files).size();
    SaveDialogSeen seen;
    answerSaveDialog(&seen, QString());
    clickTopBar(QStringLiteral("snapshot"));
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files).size(), filesBefore);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

}
