// Journey 3, the 3D window on a large CT (160 slices of 512 x 512), under a window manager with
// real X clicks, the screen read from the root window: while the volume is still being
// prepared, one click on the preset box opens the list, painted, and a row clicked closes it;
// the volume then shows the chosen preset. With the picture on screen, another choice closes
// the list and changes the picture. How fast the list answers is timed by the benchmark
// (BM_Volume3DLongestGuiTurn_*); here the bound only catches a list that waited for the work.
#include "data/dicom/cache/Cache.h"
#include "data/dicom/loaders/FileImageLoader.h"
#include "render/cache/IImageCache.h"
#include "render/core/volume3d/VolumeViewport3D.h"
#include "tests/e2e/E2eData.h"
#include "tests/e2e/E2eDesktop.h"
#include "tests/e2e/E2eDriver.h"
#include "tests/e2e/E2eSession.h"
#include "tests/e2e/E2eSteps.h"
#include "tests/e2e/E2eX11Program.h"
#include "tests/support/VolumePresetPoints.h"
#include "ui/topbar/TopBarButtonIds.h"
#include "ui/volume3d/Volume3DLoadingIndicator.h"
#include "ui/volume3d/Volume3DViewportWidget.h"
#include "ui/volume3d/Volume3DWindow.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThreadPool>
#include <QWindow>

#include <functional>
#include <memory>

using e2e::Driver;

namespace {

// Whether a picture of the list's place shows the open list: most of it in the list's background.
bool showsList(const QImage& screen)
{
    if (screen.isNull()) return false;
    int background = 0, all = 0;
    for (int y = 0; y < screen.height(); y += 3) {
        for (int x = 0; x < screen.width(); x += 3) {
            const QColor c = screen.pixelColor(x, y);
            ++all;
            if (std::abs(c.red() - 0x1C) + std::abs(c.green() - 0x22) + std::abs(c.blue() - 0x28) < 18) ++background;
        }
    }
    return all > 0 && background * 2 > all;
}

// Holds every thread of the frame read pool until released (at the latest when it goes), so
// that no frame is read or decoded meanwhile.
class FrameReadGate {
public:
    FrameReadGate()
    {
        QThreadPool* pool = data::dicom::wadouri::frameReadPool();
        threads_ = pool->maxThreadCount();
        for (int i = 0; i < threads_; ++i) {
            pool->start([state = state_] {
                state->started.release();
                state->open.acquire();
            });
        }
        // Running reads end first; the GUI thread keeps turning meanwhile.
        held_ = Driver::waitFor([&] { return state_->started.tryAcquire(threads_); }, 60000);
    }
    ~FrameReadGate() { release(); }
    FrameReadGate(const FrameReadGate&) = delete;
    FrameReadGate& operator=(const FrameReadGate&) = delete;

    bool held() const { return held_; }
    void release()
    {
        if (released_) return;
        released_ = true;
        state_->open.release(threads_);
    }

private:
    struct State {
        QSemaphore started;
        QSemaphore open;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    int threads_ = 0;
    bool held_ = false;
    bool released_ = false;
};

struct ListTimes {
    qint64 openedMs = -1; // from the click until the list is on screen
    qint64 closedMs = -1; // from the click on a row until the list is gone from the screen
};

// Opens the list with a real click and waits for it on screen, then clicks the row of `name`
// (among the first twelve); the screen is watched from a thread of its own until the list has
// gone from it, whatever the program's GUI thread is doing meanwhile.
ListTimes chooseWithClicks(Driver& driver, QComboBox* presets, const QString& name, const QString& shot,
                           const std::function<void()>& whileOpen = {})
{
    ListTimes times;
    QAbstractItemView* list = presets->view();
    QWidget* popup = list->window();
    QElapsedTimer clock;
    clock.start();
    if (!e2e::xClick(presets->mapToGlobal(presets->rect().center()))) return times;
    if (!Driver::waitFor([&] { return popup->isVisible() && showsList(e2e::screenPixels(popup->geometry())); }, 15000))
        return times;
    times.openedMs = clock.elapsed();
    driver.shotOfScreen(shot + QStringLiteral("-open"));
    if (whileOpen) whileOpen();

    const QModelIndex row = presets->model()->index(presets->findText(name), 0);
    const QPoint at = list->viewport()->mapToGlobal(list->visualRect(row).center());
    e2e::ScreenWatch gone(popup->geometry(), [](const QImage& screen) { return !showsList(screen); });
    if (!e2e::xClick(at)) return times;
    if (!Driver::waitFor([&] { return !popup->isVisible() && gone.heldAfterMs() >= 0; }, 15000)) return times;
    times.closedMs = gone.heldAfterMs();
    driver.shotOfScreen(shot + QStringLiteral("-chosen"));
    return times;
}

} // namespace

E2E_PHASE(journey3_preset_list)
{
    ASSERT_TRUE(driver.waitForImage(1, 1));
    e2e::clickStudyListRow(driver, e2e::kLargeCtSeriesUid);
    ASSERT_TRUE(e2e::waitForSeriesInCell(driver, e2e::kLargeCtSeriesUid));
    e2e::WindowManager manager;
    ASSERT_TRUE(manager.running()) << manager.failure().toStdString();

    // The volume is prepared from frames read again, and none is read before the list has been
    // seen open: the list opens while the volume is prepared, however fast the machine.
    FrameReadGate gate;
    ASSERT_TRUE(gate.held()) << "frame reads did not pause";
    render::cache::IImageCache::instance()->purgeCache();
    data::dicom::cache::Cache::instance()->purgeCache();

    driver.clickTopButton(ui::topbar::kVolume3dButtonId);
    Volume3DWindow* window3d = nullptr;
    ASSERT_TRUE(Driver::waitFor([&] { return (window3d = Driver::shownWindow<Volume3DWindow>()) != nullptr; }))
        << "no 3D window opened";
    Volume3DViewportWidget* view = window3d->centralViewport();
    render::core::VolumeViewport3D* viewport = view->viewport3D();
    QComboBox* presets = view->presetList();
    const auto preparing = [&] { return view->spinner()->isVisible() && viewport->volumeId().isEmpty(); };
    ASSERT_TRUE(Driver::waitFor([&] { return window3d->windowHandle() && window3d->windowHandle()->isExposed(); }));

    // While the volume is prepared.
    bool preparingWhileOpen = false;
    const ListTimes first = chooseWithClicks(driver, presets, QStringLiteral("CT-Bone"), QStringLiteral("3d-large-preparing"),
                                             [&] {
                                                 preparingWhileOpen = preparing();
                                                 gate.release();
                                             });
    gate.release();
    driver.report(QStringLiteral("preparingWhileOpen"), preparingWhileOpen);
    driver.report(QStringLiteral("openedMs"), first.openedMs);
    driver.report(QStringLiteral("closedMs"), first.closedMs);
    driver.report(QStringLiteral("chosen"), presets->currentText());

    ASSERT_TRUE(Driver::waitFor([&] { return !view->spinner()->isVisible() && viewport->isFrameFinal(); }, 150000))
        << "the 3D view did not finish: " << view->status()->text().toStdString();
    EXPECT_EQ(testsupport::shownColourPoints(*viewport), testsupport::presetColourPoints(QStringLiteral("CT-Bone")));
    const QRect viewOnScreen(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    const QImage bone = e2e::screenPixels(viewOnScreen);
    EXPECT_TRUE(e2e::X11Program::isDetailed(bone, QRect(QPoint(0, 0), viewOnScreen.size()))) << "no volume on screen";
    driver.shot(QStringLiteral("3d-large-ct-bone"), window3d);

    // With the picture on screen.
    const ListTimes second =
        chooseWithClicks(driver, presets, QStringLiteral("CT-Cardiac"), QStringLiteral("3d-large-shown"));
    driver.report(QStringLiteral("secondOpenedMs"), second.openedMs);
    driver.report(QStringLiteral("secondClosedMs"), second.closedMs);
    driver.report(QStringLiteral("secondChosen"), presets->currentText());
    EXPECT_TRUE(Driver::waitFor([&] {
        return e2e::X11Program::differs(e2e::screenPixels(viewOnScreen), bone, QRect(QPoint(0, 0), viewOnScreen.size()));
    })) << "the picture did not change with the preset";
    ASSERT_TRUE(Driver::waitFor([&] { return viewport->isFrameFinal(); }, 150000));
    EXPECT_EQ(testsupport::shownColourPoints(*viewport), testsupport::presetColourPoints(QStringLiteral("CT-Cardiac")));
    driver.shot(QStringLiteral("3d-large-ct-cardiac"), window3d);
    window3d->close();
}

// Far above what a loaded machine adds to a click; the volume must still be preparing while
// the list is open, so a list held back by the preparation fails either way.
constexpr qint64 kAnswerBoundMs = 10000;

TEST(Journey3, PresetListAnswersWhileALargeVolumeIsPrepared)
{
    e2e::Session session(QStringLiteral("journey3-preset-list"));
    e2e::importIntoLibrary({e2e::generatedLargeCtFolder()});
    if (HasFailure()) return;
    const e2e::StartResult result = session.start(QStringLiteral("journey3_preset_list"), {}, 400000);
    E2E_EXPECT_STARTED_WELL(result);
    const QJsonObject& report = result.report;
    EXPECT_TRUE(report.value(QStringLiteral("preparingWhileOpen")).toBool()) << "the volume was ready before the click";
    const qint64 opened = report.value(QStringLiteral("openedMs")).toInteger(-1);
    const qint64 closed = report.value(QStringLiteral("closedMs")).toInteger(-1);
    EXPECT_GE(opened, 0) << "the list did not open";
    EXPECT_LT(opened, kAnswerBoundMs) << "the list opened " << opened << " ms after the click";
    EXPECT_GE(closed, 0) << "the list did not close";
    EXPECT_LT(closed, kAnswerBoundMs) << "the list closed " << closed << " ms after the choice";
    EXPECT_EQ(report.value(QStringLiteral("chosen")).toString(), QStringLiteral("CT-Bone"));
    const qint64 secondOpened = report.value(QStringLiteral("secondOpenedMs")).toInteger(-1);
    const qint64 secondClosed = report.value(QStringLiteral("secondClosedMs")).toInteger(-1);
    EXPECT_GE(secondOpened, 0) << "the list did not open on the shown picture";
    EXPECT_LT(secondOpened, kAnswerBoundMs);
    EXPECT_GE(secondClosed, 0) << "the list did not close on the shown picture";
    EXPECT_LT(secondClosed, kAnswerBoundMs);
    EXPECT_EQ(report.value(QStringLiteral("secondChosen")).toString(), QStringLiteral("CT-Cardiac"));
}
