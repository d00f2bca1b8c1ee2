// Journey 1: first start on an empty library, a folder imported through the import dialog, the
// study opened and viewed with the wheel, a window/level drag, a zoom drag and invert, the
// program closed; a second start shows the same studies and series, and a third start of the
// real executable, driven by X input, scrolls the same series.
#include "render/core/stack/StackViewport.h"
#include "tests/e2e/E2eData.h"
#include "tests/e2e/E2eDriver.h"
#include "tests/e2e/E2eSession.h"
#include "tests/e2e/E2eSteps.h"
#include "tests/e2e/E2eX11Program.h"
#include "ui/center/stack/StackViewportWidget.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"
#include "ui/topbar/TopBarButtonIds.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

using e2e::Driver;

namespace {

QJsonArray librarySeries()
{
    return {e2e::kCtSeriesUid, e2e::ctSmallSeriesUid(), e2e::mrSmallSeriesUid()};
}

// The cell's window in the viewport's properties, and its camera's scale.
double windowWidth(render::core::StackViewport* viewport)
{
    const auto range = viewport->getProperties().voiRange;
    return range ? range->upper - range->lower : 0.0;
}
double parallelScale(render::core::StackViewport* viewport)
{
    const auto camera = viewport->getCamera();
    return camera ? camera->parallelScale : 0.0;
}

} // namespace

E2E_PHASE(journey1_first_start)
{
    StandaloneBrowserWindow* window = driver.window();
    ASSERT_EQ(window->leftPanel()->currentPage(), 0) << "an empty library shows the empty page";
    driver.shot(QStringLiteral("empty-library"));

    e2e::importFolderThroughDialogs(driver, driver.parameter(QStringLiteral("folder")));
    const QJsonArray series = librarySeries();
    ASSERT_TRUE(Driver::waitFor(
        [&] {
            for (const auto& uid : series) {
                if (!e2e::studyListShows(driver, uid.toString())) return false;
            }
            return true;
        },
        90000))
        << "the imported series did not all appear in the study list";
    driver.shot(QStringLiteral("imported"));

    // Open the generated CT in the selected cell.
    e2e::clickStudyListRow(driver, e2e::kCtSeriesUid);
    ASSERT_TRUE(e2e::waitForSeriesInCell(driver, e2e::kCtSeriesUid)) << "cell 1-1 shows " << e2e::cellSeries(driver, 1, 1).toStdString();
    render::core::StackViewport* viewport = driver.cellViewport(1, 1);
    const QPoint centre = viewport->rect().center();
    driver.shot(QStringLiteral("opened"));

    // The wheel moves through the slices, three notches three slices.
    const int firstIndex = viewport->getCurrentImageIdIndex();
    Driver::wheel(viewport, centre, -3);
    EXPECT_TRUE(Driver::waitFor([&] { return std::abs(viewport->getCurrentImageIdIndex() - firstIndex) == 3; }))
        << "index " << firstIndex << " -> " << viewport->getCurrentImageIdIndex();
    driver.report(QStringLiteral("scrolledBy"), viewport->getCurrentImageIdIndex() - firstIndex);
    driver.shot(QStringLiteral("scrolled"));

    // Window/level: the pointer binding's drag (Ctrl + left) widens the window.
    const double widthBefore = windowWidth(viewport);
    Driver::drag(viewport, Qt::LeftButton, centre, centre + QPoint(80, 0), Qt::ControlModifier);
    EXPECT_TRUE(Driver::waitFor([&] { return windowWidth(viewport) != widthBefore; }))
        << "window width stays " << widthBefore;
    EXPECT_FALSE(viewport->getProperties().isDefaultVoi);
    driver.report(QStringLiteral("windowWidth"), windowWidth(viewport));
    driver.shot(QStringLiteral("window-level"));

    // Zoom: the pointer binding's drag (Shift + left).
    const double scaleBefore = parallelScale(viewport);
    Driver::drag(viewport, Qt::LeftButton, centre, centre + QPoint(0, -80), Qt::ShiftModifier);
    EXPECT_TRUE(Driver::waitFor([&] { return parallelScale(viewport) != scaleBefore; }))
        << "parallel scale stays " << scaleBefore;
    driver.shot(QStringLiteral("zoomed"));

    // Invert, from the top bar.
    driver.clickTopButton(ui::topbar::kInvertButtonId);
    EXPECT_TRUE(Driver::waitFor([&] { return viewport->getProperties().invert.value_or(false); }))
        << "the top bar's invert did not invert cell 1-1";
    driver.shot(QStringLiteral("inverted"));
}

E2E_PHASE(journey1_restart)
{
    const QJsonArray series = librarySeries();
    ASSERT_TRUE(Driver::waitFor([&] {
        for (const auto& uid : series) {
            if (!e2e::studyListShows(driver, uid.toString())) return false;
        }
        return true;
    })) << "the library's series are not all listed after the restart";
    ASSERT_TRUE(driver.waitForImage(1, 1)) << "cell 1-1 shows no image after the restart";
    driver.report(QStringLiteral("cell11"), e2e::cellSeries(driver, 1, 1));
    driver.report(QStringLiteral("cell11Rect"), e2e::rectInWindow(driver, driver.cell(1, 1)));
    driver.report(QStringLiteral("cell11Slices"), int(driver.cellViewport(1, 1)->imageIds().size()));
    driver.shot(QStringLiteral("restarted"));
}

TEST(Journey1, ImportThroughTheDialogViewAndRestart)
{
    e2e::Session session(QStringLiteral("journey1-library"));
    const QString folder = e2e::journeyImportFolder();
    ASSERT_FALSE(QFileInfo::exists(session.databasePath())) << "the journey must start on an empty library";

    const e2e::StartResult first =
        session.start(QStringLiteral("journey1_first_start"), {{QStringLiteral("folder"), folder}});
    E2E_EXPECT_STARTED_WELL(first);
    EXPECT_EQ(first.report.value(QStringLiteral("scrolledBy")).toInt() % 3, 0);

    // What the library file and the managed store hold: three series, 22 instances and files.
    QStringList expected{e2e::ctSmallSeriesUid(), e2e::kCtSeriesUid, e2e::mrSmallSeriesUid()};
    expected.sort();
    EXPECT_EQ(session.sql(QStringLiteral("SELECT series_instance_uid FROM standalone_series ORDER BY 1")), expected);
    EXPECT_EQ(session.sqlValue(QStringLiteral("SELECT COUNT(*) FROM standalone_instances")),
              QString::number(e2e::kCtSlices + 2));
    const QStringList stored = e2e::Session::filesUnder(session.managedDicomDir()).filter(QStringLiteral(".dcm"));
    EXPECT_EQ(stored.size(), e2e::kCtSlices + 2) << stored.join(u' ').toStdString();
    if (HasFailure()) return;

    // Restart: the same studies and series, cell 1-1 showing one of them.
    const e2e::StartResult second = session.start(QStringLiteral("journey1_restart"));
    E2E_EXPECT_STARTED_WELL(second);
    const QString shown = second.report.value(QStringLiteral("cell11")).toString();
    EXPECT_TRUE(librarySeries().contains(shown)) << shown.toStdString();
    const QJsonObject cell = second.report.value(QStringLiteral("cell11Rect")).toObject();
    ASSERT_GT(cell.value(QStringLiteral("width")).toInt(), 100);

    // The real executable on the same home, driven by X input only: the wheel over cell 1-1
    // changes what the screen shows there.
    e2e::X11Program program(session);
    ASSERT_TRUE(program.start()) << program.failure().toStdString();
    const QRect area(cell.value(QStringLiteral("x")).toInt(), cell.value(QStringLiteral("y")).toInt(),
                     cell.value(QStringLiteral("width")).toInt(), cell.value(QStringLiteral("height")).toInt());
    // Wait for the picture: the cell's centre stops being one flat colour.
    ASSERT_TRUE(program.waitForScreen([&](const QImage& screen) { return e2e::X11Program::isDetailed(screen, area); }))
        << program.failure().toStdString();
    const QImage before = program.grab(QStringLiteral("real-program-started"));
    program.wheel(area.center(), -4);
    EXPECT_TRUE(program.waitForScreen([&](const QImage& screen) {
        return e2e::X11Program::differs(screen, before, area.adjusted(20, 40, -20, -40));
    })) << "four wheel notches over cell 1-1 changed nothing on the screen";
    program.grab(QStringLiteral("real-program-scrolled"));
    EXPECT_TRUE(program.quit()) << program.failure().toStdString();
}
