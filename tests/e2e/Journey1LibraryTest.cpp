// Journey 1: first start on an empty library, a folder imported through the import dialog, the
// study opened and viewed with the wheel, a window/level drag, a zoom drag and invert, the
// program closed; a second start shows the same studies and series, and a third start of the
// real executable, driven by X input, scrolls the same series. The first frame the screen shows
// of the real executable's window is whole, also on a busy machine.
#include "render/core/stack/StackViewport.h"
#include "tests/e2e/E2eData.h"
#include "tests/e2e/E2eDriver.h"
#include "tests/e2e/E2eSession.h"
#include "tests/e2e/E2eSteps.h"
#include "tests/e2e/E2eX11Program.h"
#include "ui/center/stack/StackViewportWidget.h"
#include "ui/leftpanel/StandaloneLeftPanel.h"
#include "ui/mainwindow/StandaloneBrowserWindow.h"
#include "ui/leftpanel/StudySeriesListWidget.h"
#include "ui/topbar/TopBarButtonIds.h"
#include "ui/topbar/TopNavToolButton.h"
#include "ui/topbar/TopPanel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QStandardItemModel>
#include <QTreeView>

#include <atomic>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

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

QJsonObject part(const QString& name, const QRect& rect)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("x"), rect.x()},
            {QStringLiteral("y"), rect.y()},
            {QStringLiteral("width"), rect.width()},
            {QStringLiteral("height"), rect.height()}};
}

QRect rectOf(const QJsonObject& object)
{
    return {object.value(QStringLiteral("x")).toInt(), object.value(QStringLiteral("y")).toInt(),
            object.value(QStringLiteral("width")).toInt(), object.value(QStringLiteral("height")).toInt()};
}

// What a whole first frame shows, in window coordinates: every button of the top bar and every
// study header row in view.
QJsonArray wholeFrameParts(Driver& driver)
{
    StandaloneBrowserWindow* window = driver.window();
    QJsonArray parts;
    for (TopNavToolButton* button : window->topPanel()->findChildren<TopNavToolButton*>()) {
        if (!button->isVisible()) continue;
        parts.append(part(QStringLiteral("top bar button ") + button->id(),
                          QRect(button->mapTo(window, QPoint(0, 0)), button->size())));
    }
    const QTreeView* tree = window->leftPanel()->list()->tree();
    const QStandardItemModel* model = window->leftPanel()->list()->model();
    for (int group = 0; group < model->rowCount(); ++group) {
        const QRect row = tree->visualRect(model->index(group, 0)).intersected(tree->viewport()->rect());
        if (row.isEmpty()) continue;
        parts.append(part(QStringLiteral("study header %1").arg(group + 1),
                          QRect(tree->viewport()->mapTo(window, row.topLeft()), row.size())));
    }
    return parts;
}

// The first frame shows each part as the screen shows it once the program has settled.
void expectWholeFirstFrame(const QImage& first, const QImage& settled, const QJsonArray& parts, const QString& start)
{
    ASSERT_EQ(first.size(), settled.size()) << start.toStdString();
    for (const QJsonValue& value : parts) {
        const QJsonObject object = value.toObject();
        const QRect area = rectOf(object);
        EXPECT_FALSE(e2e::X11Program::differs(first, settled, area))
            << start.toStdString() << ": the first frame lacks "
            << object.value(QStringLiteral("name")).toString().toStdString();
    }
}

// The settled screen: the picture in cell 1-1 and every part drawn.
bool settledScreen(const QImage& screen, const QRect& cell, const QJsonArray& parts)
{
    if (!e2e::X11Program::isDetailed(screen, cell)) return false;
    for (const QJsonValue& value : parts) {
        if (!e2e::X11Program::isDetailed(screen, rectOf(value.toObject()))) return false;
    }
    return true;
}

// A busy loop on each of two processors, with this thread (and so the programs it starts) kept
// on the same two, while it lives: a loaded 2-core machine.
class TwoBusyCores {
public:
    TwoBusyCores()
    {
        pthread_getaffinity_np(pthread_self(), sizeof(saved), &saved);
        cpu_set_t two;
        CPU_ZERO(&two);
        std::vector<int> cores;
        for (int cpu = 0; cpu < CPU_SETSIZE && cores.size() < 2; ++cpu) {
            if (CPU_ISSET(cpu, &saved)) cores.push_back(cpu);
        }
        for (int cpu : cores) CPU_SET(cpu, &two);
        pthread_setaffinity_np(pthread_self(), sizeof(two), &two);
        for (int cpu : cores) {
            loops.emplace_back([this, cpu] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
                volatile unsigned long spins = 0;
                while (!stop.load(std::memory_order_relaxed)) spins = spins + 1;
            });
        }
    }
    ~TwoBusyCores()
    {
        stop = true;
        for (std::thread& loop : loops) loop.join();
        pthread_setaffinity_np(pthread_self(), sizeof(saved), &saved);
    }
    TwoBusyCores(const TwoBusyCores&) = delete;
    TwoBusyCores& operator=(const TwoBusyCores&) = delete;

private:
    cpu_set_t saved;
    std::atomic<bool> stop{false};
    std::vector<std::thread> loops;
};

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
    Driver::settle();
    driver.report(QStringLiteral("wholeFrameParts"), wholeFrameParts(driver));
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
    // Wait for the picture: the cell's centre stops being one flat colour, and the top bar and
    // the study headers are drawn. The first frame already showed them.
    const QJsonArray parts = second.report.value(QStringLiteral("wholeFrameParts")).toArray();
    ASSERT_GE(parts.size(), 3 + 10) << "three study headers and the top bar's buttons";
    ASSERT_TRUE(program.waitForScreen([&](const QImage& screen) { return settledScreen(screen, area, parts); }))
        << program.failure().toStdString();
    const QImage before = program.grab(QStringLiteral("real-program-started"));
    expectWholeFirstFrame(program.firstFrame(), before, parts, QStringLiteral("start"));
    program.wheel(area.center(), -4);
    EXPECT_TRUE(program.waitForScreen([&](const QImage& screen) {
        return e2e::X11Program::differs(screen, before, area.adjusted(20, 40, -20, -40));
    })) << "four wheel notches over cell 1-1 changed nothing on the screen";
    program.grab(QStringLiteral("real-program-scrolled"));
    EXPECT_TRUE(program.quit()) << program.failure().toStdString();
}

// Under load (a busy loop on each of two processors, the program on the same two) the first
// frame the screen shows of the real executable's window has its top bar and study headers,
// start after start.
TEST(Journey1, TheRealProgramsFirstFrameIsWholeOnABusyMachine)
{
    e2e::Session session(QStringLiteral("journey1-first-frame"));
    session.importIntoLibrary({e2e::journeyImportFolder()});
    const e2e::StartResult laidOut = session.start(QStringLiteral("journey1_restart"));
    E2E_EXPECT_STARTED_WELL(laidOut);
    const QJsonArray parts = laidOut.report.value(QStringLiteral("wholeFrameParts")).toArray();
    ASSERT_GE(parts.size(), 3 + 10) << "three study headers and the top bar's buttons";
    const QRect area = rectOf(laidOut.report.value(QStringLiteral("cell11Rect")).toObject());
    ASSERT_GT(area.width(), 100);

    const TwoBusyCores load;
    for (int start = 1; start <= 4; ++start) {
        const QString name = QStringLiteral("start %1").arg(start);
        e2e::X11Program program(session);
        ASSERT_TRUE(program.start()) << name.toStdString() << ": " << program.failure().toStdString();
        ASSERT_TRUE(program.waitForScreen([&](const QImage& screen) { return settledScreen(screen, area, parts); }))
            << name.toStdString() << ": " << program.failure().toStdString();
        expectWholeFirstFrame(program.firstFrame(), program.grab(QStringLiteral("settled")), parts, name);
        EXPECT_TRUE(program.quit()) << name.toStdString() << ": " << program.failure().toStdString();
    }
}
