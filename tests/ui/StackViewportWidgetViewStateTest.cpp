// The per-series view memory of a stack cell and its invert rules, with real series.

#include "render/cache/IImageCache.h"
#include "render/cache/IImageRequestQueue.h"
#include "tests/support/FutureWait.h"
#include "services/settings/SettingService.h"
#include "tests/ui/StackCellTestSupport.h"
#include "ui/center/overlay/StackViewportLeftBottomOverlay.h"
#include "ui/center/overlay/StackViewportOrientationOverlays.h"

using namespace stackcelltest;
using render::core::StackViewport;

namespace {

class StackViewportWidgetViewStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(series.ok());
        services::SettingService::instance().setDefaultInvertForPtNm(false);
    }
    void TearDown() override { services::SettingService::instance().setDefaultInvertForPtNm(false); }

    // Shows a series and waits until its image at `index` is on screen.
    void show(StackViewportWidget& cell, const char* name, int initialIndex, int index)
    {
        const QString key = QString::fromLatin1(name);
        ASSERT_TRUE(showSeriesAndWait(cell, SmallSeries::uid(key), series.ids(key), initialIndex, index));
        testsupport::drainEvents();
    }

    // A series shown while its images are still loading: nothing of it has rendered yet.
    void showUncached(StackViewportWidget& cell, const char* name)
    {
        const QString key = QString::fromLatin1(name);
        // Loads of the series still running from an earlier showing would cache it again
        // behind our back: let them finish first.
        for (const auto& load : render::cache::loadAndCacheIImages(series.ids(key), data::dicom::loaders::intentFromInt(2))) {
            ASSERT_TRUE(testsupport::waitForFuture(load));
        }
        render::cache::IImageCache::instance()->removeImages(series.ids(key));
        cell.updateStackData(SmallSeries::uid(key), series.ids(key), 0);
    }

    static QString windowText(StackViewportWidget& cell)
    {
        return overlayTexts<StackViewportLeftBottomOverlay>(cell).value(0);
    }
    static QString zoomText(StackViewportWidget& cell)
    {
        return overlayTexts<StackViewportLeftBottomOverlay>(cell).value(1);
    }

    SmallSeries& series = SmallSeries::instance();
};

double parallelScale(StackViewportWidget& cell)
{
    return cell.renderViewport()->getCamera()->parallelScale;
}

} // namespace

TEST_F(StackViewportWidgetViewStateTest, ASeriesShownAgainComesBackAsItWasLeft)
{
    auto cell = shownCell(1, 1, QSize(400, 360));
    show(*cell, "a", 0, 0);
    StackViewport* viewport = cell->renderViewport();
    cell->jumpToFrameIndex(30);
    ASSERT_TRUE(stacktest::waitShown(*viewport, series.ids("a")[30]));
    cell->zoomByFactor(2.0);
    render::core::StackViewportProperties window = viewport->getProperties();
    window.voiRange = render::core::VoiRange{-100.0, 199.0};
    viewport->setProperties(window); // as the window/level tool does
    cell->toggleInvertAndCache();
    const render::core::Camera leftCamera = *viewport->getCamera();
    EXPECT_EQ(windowText(*cell), QStringLiteral("WW/WL: 300/50"));
    EXPECT_EQ(zoomText(*cell), QStringLiteral("Zoom: 200%"));

    show(*cell, "b", 3, 3);
    EXPECT_EQ(cell->currentImageIndex(), 3);
    EXPECT_EQ(windowText(*cell), QStringLiteral("WW/WL: 1000/100"));
    EXPECT_EQ(zoomText(*cell), QStringLiteral("Zoom: 100%"));
    EXPECT_FALSE(viewport->isInvertedDisplay());

    // Back to A: image 31 at once (the stack's initial index is ignored), and window, zoom,
    // camera and invert as they were.
    cell->updateStackData(SmallSeries::uid("a"), series.ids("a"), 0);
    EXPECT_EQ(cell->currentImageIndex(), 30);
    ASSERT_TRUE(stacktest::waitShown(*viewport, series.ids("a")[30]));
    testsupport::drainEvents();
    EXPECT_FALSE(cell->pendingState());
    EXPECT_EQ(windowText(*cell), QStringLiteral("WW/WL: 300/50"));
    EXPECT_EQ(zoomText(*cell), QStringLiteral("Zoom: 200%"));
    EXPECT_TRUE(viewport->isInvertedDisplay());
    EXPECT_TRUE(render::core::camerasEqual(*viewport->getCamera(), leftCamera, 1e-6));
    centertest::grabToPng(cell.get(), QStringLiteral("stack-cell-restored-a"));

    // And B kept its own view meanwhile.
    show(*cell, "b", 0, 3);
    EXPECT_EQ(windowText(*cell), QStringLiteral("WW/WL: 1000/100"));
    EXPECT_FALSE(viewport->isInvertedDisplay());
}

TEST_F(StackViewportWidgetViewStateTest, FirstShowingSameSeriesAgainAndTheUntouchedWindow)
{
    auto cell = shownCell(1, 2, QSize(400, 360));
    // Initial index -3 starts at image 0, zoom 1, the viewport's own fit.
    show(*cell, "a", -3, 0);
    ASSERT_TRUE(cell->cachedStackStates().contains(SmallSeries::uid("a")));
    const CachedStackState fresh = cell->cachedStackStates().value(SmallSeries::uid("a"));
    EXPECT_EQ(fresh.imageIndex, 0);
    EXPECT_EQ(fresh.zoom, 1.0);
    EXPECT_FALSE(fresh.camera);
    EXPECT_EQ(zoomText(*cell), QStringLiteral("Zoom: 100%"));

    // The same series sent again keeps the view: saved first, restored from the entry.
    cell->jumpToFrameIndex(5);
    cell->zoomByFactor(4.0);
    cell->updateStackData(SmallSeries::uid("a"), series.ids("a"), 0);
    ASSERT_TRUE(stacktest::waitShown(*cell->renderViewport(), series.ids("a")[5]));
    testsupport::drainEvents();
    EXPECT_EQ(cell->currentImageIndex(), 5);
    EXPECT_EQ(zoomText(*cell), QStringLiteral("Zoom: 400%"));

    // A window the user never changed is not saved.
    show(*cell, "b", 0, 0);
    const CachedStackState saved = cell->cachedStackStates().value(SmallSeries::uid("a"));
    ASSERT_TRUE(saved.properties);
    EXPECT_FALSE(saved.properties->voiRange);
    EXPECT_TRUE(saved.properties->isDefaultVoi);
    EXPECT_NEAR(saved.zoom, 4.0, 1e-9);
    show(*cell, "a", 0, 5);
    EXPECT_EQ(windowText(*cell), QStringLiteral("WW/WL: 400/40"));

    // An empty id or list empties the cell and drops what was pending.
    for (const auto& [id, ids] :
         {std::make_pair(QString(), series.ids("a")), std::make_pair(SmallSeries::uid("a"), QList<QString>())}) {
        showUncached(*cell, "b");
        ASSERT_TRUE(cell->pendingState());
        QList<std::tuple<int, int, bool>> states;
        cell->updatePlaybackFrameStateChangedCallback([&](int index, int count, bool playing) {
            states.append({index, count, playing});
        });
        cell->updateStackData(id, ids, 4);
        EXPECT_TRUE(cell->seriesId().isEmpty());
        EXPECT_FALSE(cell->pendingState());
        EXPECT_EQ(cell->totalFrameCount(), 0);
        EXPECT_EQ(cell->currentImageId(), QString());
        EXPECT_EQ(states.value(states.size() - 1), std::make_tuple(-1, 0, false));
        cell->updatePlaybackFrameStateChangedCallback(nullptr);
    }
    testsupport::drainEvents();
}

TEST_F(StackViewportWidgetViewStateTest, PtAndNmFollowTheDefaultInvertSetting)
{
    services::SettingService::instance().setDefaultInvertForPtNm(true);
    auto cell = shownCell(2, 1, QSize(360, 320));
    StackViewport* viewport = cell->renderViewport();

    show(*cell, "pt", 0, 0);
    EXPECT_TRUE(viewport->isInvertedDisplay());
    EXPECT_TRUE(cell->cachedStackStates().value(SmallSeries::uid("pt")).followsDefaultInvertForPtNm);
    show(*cell, "nm", 0, 0);
    EXPECT_TRUE(viewport->isInvertedDisplay());
    show(*cell, "a", 0, 0);
    EXPECT_FALSE(viewport->isInvertedDisplay());
    EXPECT_FALSE(cell->cachedStackStates().value(SmallSeries::uid("a")).followsDefaultInvertForPtNm);
    cell->toggleInvertAndCache(); // a manual invert of the CT
    EXPECT_TRUE(viewport->isInvertedDisplay());

    // The PT series shown, the setting turned off: it un-inverts at once, every PT/NM
    // entry follows, the CT keeps its manual invert.
    show(*cell, "pt", 0, 0);
    EXPECT_TRUE(viewport->isInvertedDisplay());
    services::SettingService::instance().setDefaultInvertForPtNm(false);
    cell->applyDefaultInvertForPtNmSetting();
    EXPECT_FALSE(viewport->isInvertedDisplay());
    EXPECT_EQ(cell->cachedStackStates().value(SmallSeries::uid("nm")).properties->invert, std::optional<bool>(false));
    EXPECT_EQ(cell->cachedStackStates().value(SmallSeries::uid("pt")).properties->invert, std::optional<bool>(false));
    EXPECT_EQ(cell->cachedStackStates().value(SmallSeries::uid("a")).properties->invert, std::optional<bool>(true));
    show(*cell, "a", 0, 0);
    EXPECT_TRUE(viewport->isInvertedDisplay());

    // Setting on again; a reset of the PT view leaves it inverted and saves the reset view.
    services::SettingService::instance().setDefaultInvertForPtNm(true);
    cell->applyDefaultInvertForPtNmSetting();
    EXPECT_TRUE(viewport->isInvertedDisplay()); // the CT's own manual invert
    show(*cell, "pt", 0, 0);
    EXPECT_TRUE(viewport->isInvertedDisplay());
    cell->zoomByFactor(3.0);
    cell->resetView();
    EXPECT_TRUE(viewport->isInvertedDisplay());
    EXPECT_EQ(zoomText(*cell), QStringLiteral("Zoom: 100%"));
    const CachedStackState reset = cell->cachedStackStates().value(SmallSeries::uid("pt"));
    EXPECT_NEAR(reset.zoom, 1.0, 1e-9);
    EXPECT_EQ(reset.properties->invert, std::optional<bool>(true));
}

TEST_F(StackViewportWidgetViewStateTest, ChangesWhileTheRestoreIsPendingAreKept)
{
    auto cell = shownCell(2, 2, QSize(400, 360));
    StackViewport* viewport = cell->renderViewport();

    // Toggling the invert while the first image is still loading: the restore keeps it.
    showUncached(*cell, "b");
    ASSERT_TRUE(cell->pendingState());
    cell->toggleInvertAndCache();
    EXPECT_EQ(cell->pendingState()->properties->invert, std::optional<bool>(true));
    ASSERT_TRUE(stacktest::waitShown(*viewport, series.ids("b")[0]));
    EXPECT_FALSE(cell->pendingState());
    EXPECT_TRUE(viewport->isInvertedDisplay());

    // A rendered image that is not the current one leaves the restore waiting.
    showUncached(*cell, "pt");
    ASSERT_TRUE(cell->pendingState());
    cell->restorePendingStackStateIfReady(series.ids("pt")[1]);
    EXPECT_TRUE(cell->pendingState());
    ASSERT_TRUE(stacktest::waitShown(*viewport, series.ids("pt")[0]));
    EXPECT_FALSE(cell->pendingState());

    // A series left before anything of it rendered keeps no camera of the series before.
    show(*cell, "a", 0, 0);
    cell->rotateClockwise90();
    cell->zoomByFactor(2.0);
    showUncached(*cell, "b");
    cell->updateStackData(SmallSeries::uid("a"), series.ids("a"), 0);
    ASSERT_TRUE(stacktest::waitShown(*viewport, series.ids("a")[0]));
    testsupport::drainEvents();
    const CachedStackState b = cell->cachedStackStates().value(SmallSeries::uid("b"));
    EXPECT_EQ(b.properties->invert, std::optional<bool>(true));
    show(*cell, "b", 0, 0);
    EXPECT_EQ(zoomText(*cell), QStringLiteral("Zoom: 100%"));
    EXPECT_EQ(overlayTexts<StackViewportTopOrientationOverlay>(*cell), QStringList({"A"}));
    EXPECT_TRUE(render::core::camerasEqual(*viewport->getCamera(), *viewport->initialCamera(), 1e-6));
    EXPECT_TRUE(viewport->isInvertedDisplay());

    // A reset while the image is loading wins over the restore still to come.
    cell->zoomByFactor(2.0);
    show(*cell, "a", 0, 0);
    showUncached(*cell, "b");
    cell->resetView();
    EXPECT_FALSE(cell->pendingState());
    ASSERT_TRUE(stacktest::waitShown(*viewport, series.ids("b")[0]));
    testsupport::drainEvents();
    EXPECT_EQ(zoomText(*cell), QStringLiteral("Zoom: 100%"));
    EXPECT_NEAR(parallelScale(*cell), viewport->initialCamera()->parallelScale, 1e-9);
}
