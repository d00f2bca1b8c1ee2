// The MPR page, its grid and its cells, shown under Xvfb with a real CT phantom series
// loaded through the real loader and volume assembly.
#include "tests/ui/MprTestSupport.h"

#include "render/cache/IImageVolumeCache.h"
#include "render/core/RenderingEngine.h"
#include "render/tools/CrosshairsTool.h"
#include "render/tools/Init.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "render/tools/ToolRegistry.h"
#include "render/tools/TriggerAnnotationRender.h"
#include "tests/render/tools/ToolTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/center/overlay/StackViewportLeftBottomOverlay.h"
#include "ui/center/overlay/StackViewportOrientationOverlays.h"
#include "ui/center/overlay/StackViewportRightTopOverlay.h"
#include "ui/center/overlay/StackViewportSegmentationOverlay.h"

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QTest>

#include <cmath>

using namespace mprtest;
using namespace uitest;
using render::core::RenderingEngine;
using render::core::VolumeViewport;

namespace {

using Vec3 = std::array<double, 3>;

// A mode view shown as its own window.
std::unique_ptr<MprModeView> shownModeView(QSize size = QSize(960, 640))
{
    auto view = std::make_unique<MprModeView>();
    view->resize(size);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    return view;
}

bool loadAndWait(MprModeView& view, const Phantom& phantom)
{
    view.updateMprData(phantom.uid, phantom.ids);
    return waitUntil([&] { return cellsShowVolume(view.currentGridView(), volumeIdOf(phantom.uid)); }, 60000);
}

// Moves the viewport to the slice whose plane holds `point` (within half a voxel).
bool jumpToSliceThrough(VolumeViewport* viewport, const Vec3& point)
{
    const Vec3 normal = viewport->getCamera()->viewPlaneNormal;
    for (int s = 0; s < viewport->getNumberOfSlices(); ++s) {
        viewport->jumpToSliceIndex(s);
        const Vec3 focal = viewport->getCamera()->focalPoint;
        double distance = 0.0;
        for (int a = 0; a < 3; ++a) distance += (point[a] - focal[a]) * normal[a];
        if (std::abs(distance) <= 0.5) return true;
    }
    return false;
}

// Grey level shown at a patient point on the current slice of the viewport.
int greyAt(VolumeViewport* viewport, const Vec3& point)
{
    const std::optional<QPointF> canvas = viewport->worldToCanvas(point);
    if (!canvas) return -1;
    return screentest::shownPixel(*viewport, *canvas).red();
}

QPointF canvasOf(VolumeViewport* viewport, const Vec3& point)
{
    return viewport->worldToCanvas(point).value_or(QPointF(-1, -1));
}

QString overlayLabel(VolumeViewportWidget* cell, bool top)
{
    const QStringList texts = top ? cellOverlayTexts<StackViewportTopOrientationOverlay>(cell)
                                  : cellOverlayTexts<StackViewportLeftOrientationOverlay>(cell);
    return texts.isEmpty() ? QString() : texts.first();
}

void dropPayload(QWidget* target, const QByteArray& payload, bool* accepted)
{
    QMimeData mime;
    mime.setData(QStringLiteral("application/x-dicom-display-set"), payload);
    const QPoint point(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    *accepted = drop.isAccepted();
}

// The "Im: n/N" line of a cell's right-top overlay, as its visible text reads without markup.
QString imageNumberLine(VolumeViewportWidget* cell)
{
    const QStringList lines = cellOverlayTexts<StackViewportRightTopOverlay>(cell).filter(QStringLiteral("Im:"));
    return lines.isEmpty() ? QString() : lines.first();
}

QString expectedImageNumberLine(VolumeViewportWidget* cell)
{
    return QStringLiteral("Im:%1/%2").arg(cell->currentSliceIndex() + 1).arg(cell->totalSliceCount());
}

// A left drag in small steps, as a hand makes it.
void dragInSteps(QWidget* widget, QPoint from, QPoint to, int steps = 8)
{
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    for (int step = 1; step <= steps; ++step) {
        const QPoint at = from + (to - from) * step / steps;
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

struct Acquisition {
    const char* name;
    QString orientationJson;
};

void PrintTo(const Acquisition& acquisition, std::ostream* out) { *out << acquisition.name; }

class MprOrientationTest : public ::testing::TestWithParam<Acquisition> {};

} // namespace

// A lone cell: its viewport id, the spinner until a volume is shown, none in a frame too
// small for it, and its viewport leaving the engine with it.
TEST(VolumeViewportWidgetTest, CellRegistersItsViewportAndSpinsUntilLoaded)
{
    QPointer<VolumeViewport> viewport;
    {
        VolumeViewportWidget cell(2, 1, render::cache::Coronal);
        EXPECT_EQ(cell.viewportId(), QStringLiteral("mpr-2-1"));
        viewport = cell.renderViewport();
        ASSERT_TRUE(viewport);
        EXPECT_EQ(RenderingEngine::instance()->getVolumeViewport(QStringLiteral("mpr-2-1")), viewport.data());
        EXPECT_EQ(viewport->orientation(), render::cache::Coronal);
        EXPECT_EQ(cell.currentSliceIndex(), -1);
        EXPECT_EQ(cell.totalSliceCount(), 0);

        cell.resize(400, 300);
        cell.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));
        QApplication::processEvents();
        MprLoadingIndicator* spinner = cell.loadingIndicatorWidget();
        ASSERT_NE(spinner, nullptr);
        ASSERT_TRUE(spinner->isVisible());
        EXPECT_EQ(spinner->size(), QSize(44, 44));
        EXPECT_EQ(spinner->geometry().center(), QRect(QPoint(0, 0), cell.size()).center());

        const int angle = spinner->currentAngle();
        EXPECT_TRUE(waitUntil([&] { return spinner->currentAngle() != angle; }, 2000));

        cell.loadView(QString());
        QApplication::processEvents();
        EXPECT_TRUE(spinner->isVisible());
        EXPECT_TRUE(cell.volumeId().isEmpty());

        cell.resize(400, 40);
        QApplication::processEvents();
        EXPECT_FALSE(spinner->isVisible());
        saveGrab(&cell, QStringLiteral("mpr-cell-low"));
    }
    EXPECT_EQ(RenderingEngine::instance()->getViewport(QStringLiteral("mpr-2-1")), nullptr);
    EXPECT_TRUE(viewport.isNull());
}

// The three cells show a real series in the orientation of patient space, whatever the
// acquisition's direction cosines: the bone block (patient left, anterior, head) appears
// top right in the axial and coronal cells and top left in the sagittal cell, whose letters
// read A/R, H/R and H/A.
TEST_P(MprOrientationTest, ThreeCellsShowTheSeriesInPatientOrientation)
{
    const Phantom phantom(QStringLiteral("1.2.826.0.1.3680043.8.498.3201.%1").arg(GetParam().name[0] == 'a' ? 1 : 2),
                          GetParam().orientationJson);
    ASSERT_EQ(phantom.ids.size(), kPhantomSize);
    auto view = shownModeView();
    view->updateMprData(phantom.uid, phantom.ids);
    MprGridView* grid = view->currentGridView();
    ASSERT_NE(grid, nullptr);
    const QList<VolumeViewportWidget*> cells = grid->orderedVolumeViewportWidgets();
    ASSERT_EQ(cells.size(), 3);
    QApplication::processEvents();
    for (VolumeViewportWidget* cell : cells) EXPECT_TRUE(cell->loadingIndicatorWidget()->isVisible());
    saveGrab(view.get(), QStringLiteral("mpr-loading-%1").arg(GetParam().name));

    ASSERT_TRUE(waitUntil([&] { return cellsShowVolume(grid, volumeIdOf(phantom.uid)); }, 60000));
    VolumeViewportWidget* axial = cells[0];
    VolumeViewportWidget* coronal = cells[1];
    VolumeViewportWidget* sagittal = cells[2];
    EXPECT_EQ(axial->viewportId(), QStringLiteral("mpr-1-1"));
    EXPECT_EQ(coronal->viewportId(), QStringLiteral("mpr-2-1"));
    EXPECT_EQ(sagittal->viewportId(), QStringLiteral("mpr-1-2"));

    // Axial above coronal on the left, sagittal on the right at full height.
    const QRect a(axial->mapTo(view.get(), QPoint(0, 0)), axial->size());
    const QRect c(coronal->mapTo(view.get(), QPoint(0, 0)), coronal->size());
    const QRect s(sagittal->mapTo(view.get(), QPoint(0, 0)), sagittal->size());
    EXPECT_EQ(a.left(), 0);
    EXPECT_EQ(c.left(), 0);
    EXPECT_EQ(c.top(), a.bottom() + 1 + 6);
    EXPECT_EQ(s.left(), a.right() + 1 + 6);
    EXPECT_EQ(s.height(), view->height());
    EXPECT_NEAR(a.height(), c.height(), 1);
    EXPECT_NEAR(a.width(), s.width(), 1);

    EXPECT_EQ(overlayLabel(axial, true), QStringLiteral("A"));
    EXPECT_EQ(overlayLabel(axial, false), QStringLiteral("R"));
    EXPECT_EQ(overlayLabel(coronal, true), QStringLiteral("H"));
    EXPECT_EQ(overlayLabel(coronal, false), QStringLiteral("R"));
    EXPECT_EQ(overlayLabel(sagittal, true), QStringLiteral("H"));
    EXPECT_EQ(overlayLabel(sagittal, false), QStringLiteral("A"));

    const Vec3 block{11.0, -11.0, 11.0};
    struct Expectation {
        VolumeViewportWidget* cell;
        Vec3 mirrored; // the block's place mirrored across the screen's vertical axis
        bool blockOnTheRight;
    };
    for (const Expectation& e : {Expectation{axial, {-11.0, -11.0, 11.0}, true},
                                 Expectation{coronal, {-11.0, -11.0, 11.0}, true},
                                 Expectation{sagittal, {11.0, 11.0, 11.0}, false}}) {
        VolumeViewport* viewport = e.cell->renderViewport();
        ASSERT_TRUE(jumpToSliceThrough(viewport, block)) << e.cell->viewportId().toStdString();
        QApplication::processEvents();
        const QPointF at = canvasOf(viewport, block);
        EXPECT_LT(at.y(), viewport->height() / 2.0) << e.cell->viewportId().toStdString();
        EXPECT_EQ(at.x() > viewport->width() / 2.0, e.blockOnTheRight) << e.cell->viewportId().toStdString();
        // Bone shows white in the file's 400/40 window, soft tissue mid grey, air black.
        EXPECT_GE(greyAt(viewport, block), 240) << e.cell->viewportId().toStdString();
        const int tissue = greyAt(viewport, e.mirrored);
        EXPECT_GT(tissue, 60) << e.cell->viewportId().toStdString();
        EXPECT_LT(tissue, 200) << e.cell->viewportId().toStdString();
        EXPECT_LE(greyAt(viewport, {22.0, 22.0, 22.0}), 20) << e.cell->viewportId().toStdString();
    }
    // Series lines come from the source image of the slice: the cell in the acquisition plane.
    VolumeViewportWidget* acquisitionCell = GetParam().name[0] == 'a' ? axial : coronal;
    const QStringList rightTop = cellOverlayTexts<StackViewportRightTopOverlay>(acquisitionCell);
    EXPECT_TRUE(rightTop.contains(QStringLiteral("Phantom MPR"))) << rightTop.join('|').toStdString();
    EXPECT_TRUE(cellOverlayTexts<StackViewportLeftBottomOverlay>(acquisitionCell).join('|').contains(
        QStringLiteral("WW/WL: 400/40")));
    saveGrab(view.get(), QStringLiteral("mpr-shown-%1").arg(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Acquisitions, MprOrientationTest, ::testing::Values(Acquisition{"axial", kAxial}),
                         [](const ::testing::TestParamInfo<Acquisition>& info) { return std::string(info.param.name); });
// A coronally acquired series (row and column cosines 1,0,0 and 0,0,-1).
INSTANTIATE_TEST_SUITE_P(NonAxialAcquisitions, MprOrientationTest,
                         ::testing::Values(Acquisition{"coronal", kCoronal}),
                         [](const ::testing::TestParamInfo<Acquisition>& info) { return std::string(info.param.name); });

// The pointer over voxel (10, 20, 5) of the axial cell reads its indices and its value;
// outside the volume, or on leaving, both lines go.
TEST(MprModeViewTest, ReadoutGivesTheVoxelIndicesAndValue)
{
    const Phantom phantom(QStringLiteral("1.2.826.0.1.3680043.8.498.3202"), kAxial);
    ASSERT_EQ(phantom.ids.size(), kPhantomSize);
    auto view = shownModeView(QSize(1100, 900));
    ASSERT_TRUE(loadAndWait(*view, phantom));
    VolumeViewportWidget* axial = view->currentGridView()->orderedVolumeViewportWidgets().first();
    VolumeViewport* viewport = axial->renderViewport();
    const Vec3 voxel = *viewport->indexToWorld({10.0, 20.0, 5.0});
    ASSERT_TRUE(jumpToSliceThrough(viewport, voxel));
    QApplication::processEvents();

    const QPointF canvas = canvasOf(viewport, voxel);
    stackcelltest::movePointer(viewport, canvas.toPoint());
    EXPECT_EQ(cellOverlayTexts<StackViewportSegmentationOverlay>(axial),
              (QStringList{QStringLiteral("I: 10  J: 20  K: 5"), QStringLiteral("Value: 35.50 HU")}));
    saveGrab(view.get(), QStringLiteral("mpr-readout"));

    stackcelltest::movePointer(viewport, QPoint(2, 2));
    EXPECT_TRUE(cellOverlayTexts<StackViewportSegmentationOverlay>(axial).isEmpty());
    stackcelltest::movePointer(viewport, canvas.toPoint());
    EXPECT_FALSE(cellOverlayTexts<StackViewportSegmentationOverlay>(axial).isEmpty());
    leaveWidget(viewport);
    EXPECT_TRUE(cellOverlayTexts<StackViewportSegmentationOverlay>(axial).isEmpty());
}

// A request replaced before its volume is ready is dropped; the first grid is gone at once.
// Leaving the mode destroys the cells and frees their viewports.
TEST(MprModeViewTest, StaleRequestsAreDroppedAndLeavingFreesTheViewports)
{
    const Phantom first(QStringLiteral("1.2.826.0.1.3680043.8.498.3203"), kAxial);
    const Phantom second(QStringLiteral("1.2.826.0.1.3680043.8.498.3204"), kCoronal);
    auto view = shownModeView();

    view->updateMprData(first.uid, first.ids);
    QPointer<MprGridView> firstGrid = view->currentGridView();
    QPointer<VolumeViewport> firstViewport = firstGrid->orderedVolumeViewportWidgets().first()->renderViewport();
    view->updateMprData(second.uid, second.ids);
    EXPECT_TRUE(firstGrid.isNull());
    EXPECT_TRUE(firstViewport.isNull());
    EXPECT_EQ(view->currentVolumeIdValue(), volumeIdOf(second.uid));

    // Both volumes get built; only the second is shown.
    auto* volumes = render::cache::IImageVolumeCache::instance();
    ASSERT_TRUE(waitUntil(
        [&] { return volumes->getVolume(volumeIdOf(first.uid)) && volumes->getVolume(volumeIdOf(second.uid)); },
        60000));
    ASSERT_TRUE(waitUntil([&] { return cellsShowVolume(view->currentGridView(), volumeIdOf(second.uid)); }, 60000));
    QTest::qWait(0);
    for (VolumeViewportWidget* cell : view->currentGridView()->orderedVolumeViewportWidgets()) {
        EXPECT_EQ(cell->volumeId(), volumeIdOf(second.uid));
    }

    QList<QPointer<VolumeViewport>> viewports;
    for (VolumeViewportWidget* cell : view->currentGridView()->orderedVolumeViewportWidgets()) {
        viewports << QPointer<VolumeViewport>(cell->renderViewport());
    }
    view->toggleInvertForAllViewports();
    view->unloadMprViewportsForModeExit();
    EXPECT_EQ(view->currentGridView(), nullptr);
    EXPECT_FALSE(view->isInvertEnabled());
    for (const QString& id : {QStringLiteral("mpr-1-1"), QStringLiteral("mpr-2-1"), QStringLiteral("mpr-1-2")}) {
        EXPECT_EQ(RenderingEngine::instance()->getViewport(id), nullptr) << id.toStdString();
    }
    for (const QPointer<VolumeViewport>& viewport : viewports) EXPECT_TRUE(viewport.isNull());
}

// One invert flag for the three cells; toggled while the volume loads it is applied again
// once the cells show the volume.
TEST(MprModeViewTest, OneInvertFlagReachesTheThreeCells)
{
    const Phantom phantom(QStringLiteral("1.2.826.0.1.3680043.8.498.3205"), kAxial);
    auto view = shownModeView();
    view->updateMprData(phantom.uid, phantom.ids);
    view->toggleInvertForAllViewports();
    EXPECT_TRUE(view->isInvertEnabled());
    ASSERT_TRUE(waitUntil([&] { return cellsShowVolume(view->currentGridView(), volumeIdOf(phantom.uid)); }, 60000));
    QTest::qWait(0);
    for (VolumeViewportWidget* cell : view->currentGridView()->orderedVolumeViewportWidgets()) {
        EXPECT_TRUE(cell->renderViewport()->isInverted()) << cell->viewportId().toStdString();
        EXPECT_TRUE(cell->isInvertPresented()) << cell->viewportId().toStdString();
    }
    VolumeViewport* axial = view->currentGridView()->orderedVolumeViewportWidgets().first()->renderViewport();
    EXPECT_GE(greyAt(axial, {22.0, 22.0, 0.0}), 235); // air shows white
    saveGrab(view.get(), QStringLiteral("mpr-inverted"));

    view->toggleInvertForAllViewports();
    for (VolumeViewportWidget* cell : view->currentGridView()->orderedVolumeViewportWidgets()) {
        EXPECT_FALSE(cell->renderViewport()->isInverted());
        EXPECT_FALSE(cell->isInvertPresented());
    }
}

// A volume that cannot be built leaves a status text, not a spinner, and a warning.
TEST(MprModeViewTest, FailedVolumeShowsAStatusTextAndIsLogged)
{
    centertest::ScopedLanguage english(QStringLiteral("en"));
    auto view = shownModeView(QSize(800, 500));
    WarningCollector warnings;
    const QList<QString> missing{data::dicom::wadouri::buildFileImageId(QStringLiteral("/nonexistent/a.dcm"), 1),
                                 data::dicom::wadouri::buildFileImageId(QStringLiteral("/nonexistent/b.dcm"), 1)};
    view->updateMprData(QStringLiteral("1.2.826.0.1.3680043.8.498.3206"), missing);
    MprGridView* grid = view->currentGridView();
    ASSERT_TRUE(waitUntil(
        [&] {
            for (VolumeViewportWidget* cell : grid->orderedVolumeViewportWidgets()) {
                if (cell->statusLabelWidget()->isHidden()) return false;
            }
            return true;
        },
        30000));
    for (VolumeViewportWidget* cell : grid->orderedVolumeViewportWidgets()) {
        EXPECT_FALSE(cell->loadingIndicatorWidget()->isVisible());
        EXPECT_EQ(cell->statusLabelWidget()->text(), QStringLiteral("Failed to load 3D volume"));
    }
    EXPECT_TRUE(warnings.messages.join('\n').contains(QStringLiteral("MPR 体数据加载失败")))
        << warnings.messages.join('\n').toStdString();
    saveGrab(view.get(), QStringLiteral("mpr-failed"));
}

// A drop is reported after its event is handled, so an owner that answers it by loading the
// series (which replaces the grid) does not delete the cell under its own event handler.
TEST(MprModeViewTest, DropThatRebuildsTheGridIsSafe)
{
    const Phantom phantom(QStringLiteral("1.2.826.0.1.3680043.8.498.3207"), kAxial);
    auto view = shownModeView(QSize(800, 500));
    view->updateMprData(phantom.uid, phantom.ids);
    QStringList dropped;
    view->updateDisplaySetDroppedCallback([&](const QString& seriesId) {
        dropped << seriesId;
        view->updateMprData(phantom.uid, phantom.ids);
    });
    QPointer<MprGridView> firstGrid = view->currentGridView();
    QWidget* target = firstGrid->orderedVolumeViewportWidgets()[1]->renderViewport();

    bool accepted = true;
    dropPayload(target, QByteArray("   "), &accepted);
    EXPECT_FALSE(accepted);
    dropPayload(target, QByteArray("  1.2.3 \n"), &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(dropped.isEmpty());
    EXPECT_FALSE(firstGrid.isNull());
    QTest::qWait(0);
    EXPECT_EQ(dropped, QStringList{QStringLiteral("1.2.3")});
    EXPECT_TRUE(firstGrid.isNull());
    ASSERT_NE(view->currentGridView(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return cellsShowVolume(view->currentGridView(), volumeIdOf(phantom.uid)); }, 60000));
}

// Clicks select through the owner; selecting another cell pauses all three; a place without
// a cell selects the axial one. The shared bar shows the selected cell's slices.
TEST(MprModeViewTest, SelectionAndTheSharedBarFollowTheSelectedCell)
{
    const Phantom phantom(QStringLiteral("1.2.826.0.1.3680043.8.498.3208"), kAxial);
    auto view = shownModeView();
    QList<std::pair<int, int>> clicks;
    view->updateViewportClickedCallback([&](int row, int col) {
        clicks << std::make_pair(row, col);
        view->selectViewport(row, col);
    });
    ASSERT_TRUE(loadAndWait(*view, phantom));
    MprGridView* grid = view->currentGridView();
    const QList<VolumeViewportWidget*> cells = grid->orderedVolumeViewportWidgets();
    EXPECT_TRUE(cells[0]->isSelected());

    QList<std::tuple<int, int, bool>> states;
    grid->updatePlaybackSliceStateChangedCallback(
        [&](int index, int count, bool playing) { states << std::make_tuple(index, count, playing); });
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(std::get<1>(states.last()), kPhantomSize);

    cells[0]->play(30);
    EXPECT_TRUE(cells[0]->isPlaying());
    QTest::mouseClick(cells[1]->renderViewport(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    EXPECT_TRUE(waitUntil([&] { return !clicks.isEmpty(); }, 5000));
    EXPECT_EQ(clicks.first(), std::make_pair(2, 1));
    EXPECT_TRUE(cells[1]->isSelected());
    EXPECT_FALSE(cells[0]->isSelected());
    EXPECT_FALSE(cells[0]->isPlaying());
    saveGrab(view.get(), QStringLiteral("mpr-selected-coronal"));

    states.clear();
    cells[0]->jumpSliceByOffset(3); // not the selected cell: not forwarded
    EXPECT_TRUE(states.isEmpty());
    cells[1]->jumpToSliceIndex(7);
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.last(), std::make_tuple(7, kPhantomSize, false));

    grid->selectViewport(2, 2);
    EXPECT_TRUE(cells[0]->isSelected());
    EXPECT_EQ(grid->selectedViewportWidget(), cells[0]);
}

// The crosshairs move and turn the other cells' planes; their slice lines and letters follow
// at once, as they do for the wheel.
TEST(MprModeViewTest, SliceReadoutsFollowTheCrosshairs)
{
    using render::tools::CrosshairsTool;
    // The mouse dispatch, wired before the cells announce their viewports, as at start-up.
    render::tools::ToolRegistry::instance().addTool<CrosshairsTool>();
    render::tools::init();
    const Phantom phantom(QStringLiteral("1.2.826.0.1.3680043.8.498.3209"), kAxial);
    auto view = shownModeView(QSize(1000, 700));
    ASSERT_TRUE(loadAndWait(*view, phantom));
    const QList<VolumeViewportWidget*> cells = view->currentGridView()->orderedVolumeViewportWidgets();
    VolumeViewportWidget* axial = cells[0];
    VolumeViewportWidget* coronal = cells[1];
    VolumeViewportWidget* sagittal = cells[2];

    // The crosshairs Passive in a group of the three cells, as the tool service sets them.
    render::tools::ToolGroup* group =
        render::tools::ToolGroupManager::instance().createToolGroup(tooltest::uniqueGroupId(QStringLiteral("mpr")));
    ASSERT_TRUE(group->addTool(CrosshairsTool::toolName()));
    group->setToolPassive(CrosshairsTool::toolName());
    auto* tool = dynamic_cast<CrosshairsTool*>(group->getTool(CrosshairsTool::toolName()));
    ASSERT_NE(tool, nullptr);
    for (VolumeViewportWidget* cell : cells) group->addViewport(cell->viewportId());
    render::tools::triggerAnnotationRenderForViewportIds(group->viewportIds());
    testsupport::drainEvents();
    ASSERT_TRUE(tool->toolCenter());
    for (VolumeViewportWidget* cell : cells) EXPECT_EQ(imageNumberLine(cell), expectedImageNumberLine(cell));
    const QString coronalBefore = imageNumberLine(coronal);
    const QString sagittalBefore = imageNumberLine(sagittal);

    // The centre dragged in the axial cell moves the coronal and sagittal planes.
    VolumeViewport* axialViewport = axial->renderViewport();
    const QPoint centre = axialViewport->worldToCanvas(*tool->toolCenter())->toPoint();
    dragInSteps(axialViewport, centre, centre + QPoint(60, 45));
    testsupport::drainEvents();
    EXPECT_NE(imageNumberLine(coronal), coronalBefore);
    EXPECT_NE(imageNumberLine(sagittal), sagittalBefore);
    for (VolumeViewportWidget* cell : cells) {
        EXPECT_EQ(imageNumberLine(cell), expectedImageNumberLine(cell)) << cell->viewportId().toStdString();
    }
    saveGrab(view.get(), QStringLiteral("mpr-crosshairs-moved"));

    // A rotation handle of the coronal line, turned in the axial cell: the coronal plane turns
    // obliquely, so its slice count and its letters change.
    const QString coronalLetters = overlayLabel(coronal, false);
    const int coronalCount = coronal->totalSliceCount();
    QPointF handle;
    for (const auto& line : tool->referenceLineGeometryCache().value(axial->viewportId())) {
        if (line.viewportId == coronal->viewportId() && !line.rotationHandles.isEmpty()) {
            handle = line.rotationHandles.first();
        }
    }
    ASSERT_FALSE(handle.isNull());
    const QPoint turnCentre = axialViewport->worldToCanvas(*tool->toolCenter())->toPoint();
    const QPoint grip = handle.toPoint();
    // A quarter of a right angle about the centre.
    const QPointF arm = QPointF(grip - turnCentre);
    const double angle = std::atan2(arm.y(), arm.x()) + M_PI / 8;
    const QPoint turned =
        turnCentre + QPoint(int(std::lround(std::hypot(arm.x(), arm.y()) * std::cos(angle))),
                            int(std::lround(std::hypot(arm.x(), arm.y()) * std::sin(angle))));
    dragInSteps(axialViewport, grip, turned);
    testsupport::drainEvents();
    EXPECT_NE(coronal->totalSliceCount(), coronalCount);
    EXPECT_EQ(imageNumberLine(coronal), expectedImageNumberLine(coronal));
    EXPECT_NE(overlayLabel(coronal, false), coronalLetters);
    EXPECT_FALSE(overlayLabel(coronal, false).isEmpty());
    saveGrab(view.get(), QStringLiteral("mpr-crosshairs-turned"));
}
