// Journey 3: the generated CT switched to MPR; dragging the crosshairs' centre in one view moves
// the slices of the other two; the 3D window opens on the series with a preset, and another
// preset chosen in its list is applied.
#include "render/core/RenderingEngine.h"
#include "render/core/volume/VolumeViewport.h"
#include "render/core/volume3d/VolumeViewport3D.h"
#include "render/tools/CrosshairsTool.h"
#include "render/tools/ToolGroup.h"
#include "render/tools/ToolGroupManager.h"
#include "tests/e2e/E2eData.h"
#include "tests/e2e/E2eDriver.h"
#include "tests/e2e/E2eSession.h"
#include "tests/e2e/E2eSteps.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/center/mpr/MprGridView.h"
#include "ui/center/mpr/MprModeView.h"
#include "ui/center/mpr/VolumeViewportWidget.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"
#include "ui/topbar/TopBarButtonIds.h"
#include "ui/volume3d/Volume3DLoadingIndicator.h"
#include "ui/volume3d/Volume3DViewportWidget.h"
#include "ui/volume3d/Volume3DWindow.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>

using e2e::Driver;

namespace {

QList<VolumeViewportWidget*> mprCells(Driver& driver)
{
    MprModeView* page = driver.window()->centerViewPanel()->mprPage();
    if (!page || !page->currentGridView()) return {};
    return page->currentGridView()->orderedVolumeViewportWidgets();
}

bool mprShowsImages(Driver& driver)
{
    const QList<VolumeViewportWidget*> cells = mprCells(driver);
    if (cells.size() != 3) return false;
    for (VolumeViewportWidget* cell : cells) {
        if (!cell->isVisible() || cell->totalSliceCount() <= 0) return false;
    }
    return true;
}

// Where the crosshairs cross in a view, in the view's own coordinates.
QPoint crosshairsCentre(VolumeViewportWidget* cell)
{
    render::core::VolumeViewport* viewport = cell->renderViewport();
    auto* group = render::tools::ToolGroupManager::instance().getToolGroup(QStringLiteral("mpr"));
    auto* tool = group ? dynamic_cast<render::tools::CrosshairsTool*>(group->getTool(QStringLiteral("Crosshairs")))
                       : nullptr;
    if (tool && tool->toolCenter() && viewport) {
        const auto& centre = *tool->toolCenter();
        if (const auto canvas = viewport->worldToCanvas({centre[0], centre[1], centre[2]}))
            return canvas->toPoint();
    }
    return viewport ? viewport->rect().center() : QPoint();
}

} // namespace

E2E_PHASE(journey3_mpr)
{
    ASSERT_TRUE(driver.waitForImage(1, 1));
    e2e::clickStudyListRow(driver, e2e::kCtSeriesUid);
    ASSERT_TRUE(e2e::waitForSeriesInCell(driver, e2e::kCtSeriesUid));

    driver.clickTopButton(ui::topbar::kMprButtonId);
    ASSERT_TRUE(Driver::waitFor([&] { return driver.window()->centerViewPanel()->currentMode() == CenterViewMode::Mpr; }))
        << "the MPR button did not switch the centre to MPR";
    ASSERT_TRUE(Driver::waitFor([&] { return mprShowsImages(driver); }, 60000)) << "the three MPR views show no images";
    Driver::settle();
    driver.shot(QStringLiteral("mpr"));

    driver.clickTopButton(ui::topbar::kCrosshairsButtonId);
    Driver::settle();
    const QList<VolumeViewportWidget*> cells = mprCells(driver);
    VolumeViewportWidget* first = cells[0];
    const QList<int> before{cells[1]->currentSliceIndex(), cells[2]->currentSliceIndex()};
    const QPoint from = crosshairsCentre(first);
    Driver::drag(first->renderViewport(), Qt::LeftButton, from, from + QPoint(40, 30), {}, 8);
    EXPECT_TRUE(Driver::waitFor([&] {
        return cells[1]->currentSliceIndex() != before[0] && cells[2]->currentSliceIndex() != before[1];
    })) << "slices stay " << cells[1]->currentSliceIndex() << ", " << cells[2]->currentSliceIndex();
    driver.report(QStringLiteral("slicesBefore"), QJsonArray{before[0], before[1]});
    driver.report(QStringLiteral("slicesAfter"),
                  QJsonArray{cells[1]->currentSliceIndex(), cells[2]->currentSliceIndex()});
    driver.shot(QStringLiteral("crosshairs-dragged"));

    driver.clickTopButton(ui::topbar::kVolume3dButtonId);
    Volume3DWindow* window3d = nullptr;
    ASSERT_TRUE(Driver::waitFor([&] { return (window3d = Driver::shownWindow<Volume3DWindow>()) != nullptr; }))
        << "no 3D window opened";
    Volume3DViewportWidget* view = window3d->centralViewport();
    ASSERT_TRUE(Driver::waitFor(
        [&] { return !view->currentVolumeId().isEmpty() && !view->status()->isVisible() && !view->spinner()->isVisible(); },
        60000))
        << "the 3D view did not finish loading: " << view->status()->text().toStdString();
    QComboBox* presets = view->presetList();
    ASSERT_GT(presets->count(), 1);
    const QString firstPreset = presets->currentText();
    EXPECT_FALSE(firstPreset.isEmpty());
    driver.report(QStringLiteral("preset"), firstPreset);
    driver.shot(QStringLiteral("3d-window"), window3d);

    // Another preset, chosen with the keyboard in the list.
    presets->setFocus();
    Driver::key(presets, Qt::Key_Down);
    EXPECT_TRUE(Driver::waitFor([&] { return presets->currentText() != firstPreset; }));
    driver.report(QStringLiteral("secondPreset"), presets->currentText());
    driver.shot(QStringLiteral("3d-second-preset"), window3d);
    window3d->close();
}

TEST(Journey3, MprCrosshairsAnd3DWithAPreset)
{
    e2e::Session session(QStringLiteral("journey3-mpr"));
    e2e::importIntoLibrary({e2e::generatedCtFolder(), e2e::pydicomFolder()});
    if (HasFailure()) return;
    const e2e::StartResult result = session.start(QStringLiteral("journey3_mpr"));
    E2E_EXPECT_STARTED_WELL(result);
    EXPECT_TRUE(render::core::VolumeViewport3D::availablePresetNames().contains(
        result.report.value(QStringLiteral("preset")).toString()));
}
