// Loading and showing images in the stack viewport: the request queue, the event order, the
// fast path for images of the same geometry, stale results and failures.
#include "tests/render/StackViewportTestSupport.h"

#include <QLabel>

#include <vtkImageSlice.h>

using namespace stacktest;

namespace {

class StackViewportDisplay : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_OPENGL(); }
};

// A viewport that was never given a stack reports index -1, an empty id, the status label with its
// not-loaded text, and no spinner.
TEST_F(StackViewportDisplay, NewViewportSaysNothingIsLoaded)
{
    StackViewport viewport(QStringLiteral("stack-9-9"));
    EXPECT_EQ(viewport.statusText(), QStringLiteral("未加载序列"));
    EXPECT_TRUE(viewport.isStatusOverlayShown());
    EXPECT_FALSE(viewport.isLoadingOverlayShown());
    EXPECT_EQ(viewport.currentImageIndex(), -1);
    EXPECT_TRUE(viewport.currentImageId().isEmpty());
}

TEST_F(StackViewportDisplay, RealFileIsLoadedThroughTheQueueAndDrawn)
{
    // The listener below checks the event order: each time the engine-wide listener sees its Nth
    // rendered event, the viewport's own log already holds N entries.
    auto viewport = shownViewport();
    EventLog log(viewport->eventTarget());
    QList<QString> engineRendered;
    auto engineSub = render::core::RenderingEngine::instance()->eventTarget().addEventListener<
        render::events::ImageRenderedEvent>([&](const render::events::ImageRenderedEvent& e) {
        // The viewport's own listeners have run before the application-wide ones.
        EXPECT_EQ(log.renderedIds.size(), engineRendered.size() + 1);
        engineRendered.append(e.imageId);
    });

    const QString id = fileId(QStringLiteral("MR_small.dcm"));
    // Removing the id from the shared cache forces a real load through the queue; a copy left by
    // an earlier test would be drawn before setStack returns, and the spinner check below would
    // fail.
    render::cache::IImageCache::instance()->removeImage(id);
    viewport->setStack({id}, 0);
    // Right after setStack the load is still pending, so the spinner is up and the status label is
    // hidden.
    EXPECT_TRUE(viewport->isLoadingOverlayShown());
    EXPECT_FALSE(viewport->isStatusOverlayShown());
    ASSERT_TRUE(waitShown(*viewport, id));

    // The first image of a new stack gets a VOI event and then a rendered event, but no "pre"
    // entry, because a new stack rebuilds the pipeline.
    EXPECT_EQ(log.entries, (QStringList{"voi", "rendered"}));
    EXPECT_EQ(engineRendered, QList<QString>{id});
    EXPECT_FALSE(viewport->isLoadingOverlayShown());
    EXPECT_FALSE(viewport->isStatusOverlayShown());
    EXPECT_TRUE(viewport->getHasPixelSpacing());

    const QImage frame = viewport->captureCurrentFrame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_GT(greySpread(frame), 10.0) << "the picture shows the image, not a blank window";
}

// The image on screen loads alone; the rest of the stack is preloaded once it is drawn, or
// once it failed, so the first picture never shares the pool with the whole series.
TEST_F(StackViewportDisplay, TheImageOnScreenLoadsAloneAndThenTheStackIsPreloaded)
{
    // The test runs twice, once with a failed load and once with a delivered one, because the
    // preload must start in both cases.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the shown image fails" : "the shown image arrives");
        ManualLoads loads;
        QList<QString> ids;
        for (int i = 0; i < 8; ++i) ids.append(uniqueId(QStringLiteral("manual"), QString::number(i)));
        // Loads of this stack only: the queue is shared with whatever ran before.
        const auto started = [&] {
            QList<QString> own;
            for (const QString& id : loads.startOrder()) {
                if (ids.contains(id)) own.append(id);
            }
            return own;
        };
        auto viewport = shownViewport();
        viewport->setStack(ids, 5);
        ASSERT_TRUE(loads.waitStarted(ids.at(5)));
        // Draining lets any extra load that was queued start before the check, so an early preload
        // would show up here.
        testsupport::drainEvents();
        EXPECT_EQ(started(), QList<QString>{ids.at(5)}) << "nothing else loads beside the shown image";

        if (fails) {
            loads.fail(ids.at(5), "unreadable");
            ASSERT_TRUE(waitUntil([&] { return viewport->statusText() == QStringLiteral("加载失败"); }));
        } else {
            loads.deliver(ids.at(5), 42);
            ASSERT_TRUE(waitShown(*viewport, ids.at(5)));
        }
        // Then the preload, in stack order.
        ASSERT_TRUE(loads.waitStarted(ids.at(4)));
        // The shown index is 5, so the preload then starts at the beginning of the stack and runs
        // 0, 1, 2, 3, 4. Only the first six starts are checked, because the test waited just for
        // id 4; ids 6 and 7 may not have started yet.
        EXPECT_EQ(started().mid(0, 6), (QList<QString>{ids.at(5), ids.at(0), ids.at(1), ids.at(2), ids.at(3), ids.at(4)}));
    }
}

TEST_F(StackViewportDisplay, SetStackClampsTheIndex)
{
    const QList<QString> ids = cachedStack(5);
    auto viewport = shownViewport();
    struct Case {
        int requested;
        int expected;
    };
    // The stack has five images, so 7 clamps to 4, -3 clamps to 0, and 2 is kept. Each setStack
    // makes exactly one frame-state call.
    for (const Case& c : {Case{7, 4}, Case{-3, 0}, Case{2, 2}}) {
        QList<std::pair<int, int>> states;
        // Registering the callback calls it at once with the current state, as
        // FrameStateCallbackIsCalledAtOnce shows, so the list is cleared before the call under
        // test.
        viewport->updateFrameStateChangedCallback([&](int index, int count) { states.append({index, count}); });
        states.clear();
        viewport->setStack(ids, c.requested);
        EXPECT_EQ(viewport->currentImageIndex(), c.expected) << c.requested;
        EXPECT_EQ(viewport->renderedImageIdValue(), ids.at(c.expected)) << "cached images are shown at once";
        EXPECT_EQ(states, (QList<std::pair<int, int>>{{c.expected, 5}}));
    }
}

TEST_F(StackViewportDisplay, EmptyStackClearsTheDisplay)
{
    auto viewport = shownViewport();
    viewport->setStack(cachedStack(2), 1);
    // Inversion is turned on first so the test can show that an empty stack resets it.
    viewport->setInvert(true, true);
    ASSERT_NE(viewport->displayedImageData(), nullptr);

    QList<std::pair<int, int>> states;
    viewport->updateFrameStateChangedCallback([&](int index, int count) { states.append({index, count}); });
    states.clear();
    viewport->setStack({}, 0);
    // An empty stack reports index -1 and count 0, drops the image data, shows the empty-stack
    // text and resets the background to this exact colour.
    EXPECT_EQ(states, (QList<std::pair<int, int>>{{-1, 0}}));
    EXPECT_EQ(viewport->displayedImageData(), nullptr);
    EXPECT_TRUE(viewport->renderedImageIdValue().isEmpty());
    EXPECT_EQ(viewport->statusText(), QStringLiteral("当前序列为空"));
    EXPECT_TRUE(viewport->isStatusOverlayShown());
    EXPECT_FALSE(viewport->isInvertedDisplay());
    EXPECT_EQ(viewport->backgroundColor(), (std::array<double, 3>{0.02, 0.03, 0.04}));
}

TEST_F(StackViewportDisplay, SameGeometryTakesTheFastPathAndKeepsTheCamera)
{
    const QList<QString> ids = cachedStack(3);
    auto viewport = shownViewport();
    viewport->setStack(ids, 0);
    vtkImageSlice* slice = viewport->imageSliceProp();
    ASSERT_NE(slice, nullptr);
    // A zoom of 2 is set so the test can see whether the camera survives the scroll.
    viewport->setZoom(2.0, false);

    EventLog log(viewport->eventTarget());
    viewport->scroll(1, false);
    // The "pre:1" entry marks the fast path: the next image has the same geometry, so the mapper
    // and slice are reused and the camera is left alone.
    EXPECT_EQ(log.entries, (QStringList{"pre:1", "voi", "rendered"}));
    EXPECT_EQ(viewport->imageSliceProp(), slice) << "mapper and slice are reused";
    EXPECT_NEAR(viewport->getZoom(), 2.0, 1e-9) << "pan and zoom stay";

    // Another geometry rebuilds the pipeline: no PreStackNewImageEvent.
    const QString wide = uniqueId(QStringLiteral("cached"), QStringLiteral("wide"));
    // The image is put straight into the cache, so the scroll below draws it without a load.
    render::cache::IImageCache::instance()->putImage(syntheticImage(wide, 16, 6));
    // The current image, index 1, keeps its id and its place, so one more scroll lands on the wide
    // image.
    viewport->updateFrameManifest({ids.at(0), ids.at(1), wide});
    log.clear();
    viewport->scroll(1, false);
    EXPECT_EQ(log.entries, (QStringList{"voi", "rendered"}));
    EXPECT_NE(viewport->imageSliceProp(), slice);
}

TEST_F(StackViewportDisplay, NewStackRebuildsThePipelineEvenWithTheSameGeometry)
{
    const QList<QString> ids = cachedStack(2);
    auto viewport = shownViewport();
    viewport->setStack(ids, 0);
    vtkImageSlice* slice = viewport->imageSliceProp();
    viewport->setZoom(3.0, false);

    EventLog log(viewport->eventTarget());
    // A new setStack rebuilds the pipeline even with the same ids and geometry, so the slice is
    // replaced and the zoom of 3 goes back to the fitted value of 1.
    viewport->setStack(ids, 1);
    EXPECT_EQ(log.entries, (QStringList{"voi", "rendered"}));
    EXPECT_NE(viewport->imageSliceProp(), slice);
    ASSERT_TRUE(viewport->initialCamera().has_value());
    EXPECT_NEAR(viewport->getZoom(), 1.0, 1e-9) << "the initial camera is taken from the new fit";
}

TEST_F(StackViewportDisplay, ReapplyingTheSameImageRaisesNoVoiEvent)
{
    const QList<QString> ids = cachedStack(1);
    auto viewport = shownViewport();
    viewport->setStack(ids, 0);
    EventLog log(viewport->eventTarget());
    // Rendering the same image again takes the fast path; the VOI is unchanged, so no VOI event is
    // raised.
    viewport->render();
    // Same geometry as the image on screen: the fast path, without a VOI event.
    EXPECT_EQ(log.entries, (QStringList{"pre:0", "rendered"}));
}

TEST_F(StackViewportDisplay, StaleResultNeverReplacesTheCurrentImage)
{
    ManualLoads loads;
    const QString first = uniqueId(QStringLiteral("manual"), QStringLiteral("a"));
    const QString second = uniqueId(QStringLiteral("manual"), QStringLiteral("b"));
    auto viewport = shownViewport();
    viewport->setStack({first, second}, 0);
    ASSERT_TRUE(loads.waitStarted(first));
    EXPECT_TRUE(viewport->isLoadingOverlayShown());

    // Scrolling while the first load is pending makes the second image current; the first load
    // keeps running.
    viewport->scroll(1, false);
    ASSERT_TRUE(loads.waitStarted(second));
    loads.deliver(first, 100);
    // The test waits on the cache rather than on the viewport, because the late result must change
    // nothing on screen.
    ASSERT_TRUE(waitUntil([&] { return render::cache::IImageCache::instance()->getImage(first).has_value(); }));
    testsupport::drainEvents();
    EXPECT_TRUE(viewport->renderedImageIdValue().isEmpty()) << "the image the user left is not drawn";
    EXPECT_EQ(viewport->displayedImageData(), nullptr);
    EXPECT_TRUE(viewport->isLoadingOverlayShown());

    loads.deliver(second, 200);
    ASSERT_TRUE(waitShown(*viewport, second));
    EXPECT_FALSE(viewport->isLoadingOverlayShown());
    // The value passed to deliver is the pixel value read here, so 200 rather than 100 proves the
    // shown data came from the second load.
    EXPECT_EQ(viewport->getImageData()->scalarValueAt(0, 0, 0), std::optional<double>(200.0));
}

TEST_F(StackViewportDisplay, FailureShowsOnlyForTheCurrentImage)
{
    ManualLoads loads;
    const QString first = uniqueId(QStringLiteral("manual"), QStringLiteral("a"));
    const QString second = uniqueId(QStringLiteral("manual"), QStringLiteral("b"));
    auto viewport = shownViewport();
    viewport->setStack({first, second}, 0);
    ASSERT_TRUE(loads.waitStarted(first));
    viewport->scroll(1, false);
    ASSERT_TRUE(loads.waitStarted(second));

    loads.fail(first, "broken");
    // Draining twice lets events posted while the first pass was handled run before the checks.
    testsupport::drainEvents();
    testsupport::drainEvents();
    EXPECT_TRUE(viewport->isLoadingOverlayShown()) << "a stale failure changes nothing";
    EXPECT_FALSE(viewport->isStatusOverlayShown());

    loads.fail(second, "broken");
    // Only a failure of the current image swaps the spinner for the status label with the failure
    // text.
    ASSERT_TRUE(waitUntil([&] { return viewport->isStatusOverlayShown(); }));
    EXPECT_EQ(viewport->statusText(), QStringLiteral("加载失败"));
    EXPECT_FALSE(viewport->isLoadingOverlayShown());
    EXPECT_TRUE(viewport->renderedImageIdValue().isEmpty());
}

TEST_F(StackViewportDisplay, UpdateFrameManifestKeepsTheCurrentImage)
{
    const QList<QString> ids = cachedStack(4);
    auto viewport = shownViewport();
    viewport->setStack(ids, 1);
    int calls = 0;
    viewport->updateFrameStateChangedCallback([&](int, int) { ++calls; });
    calls = 0;

    // Passing the identical list makes no frame-state call.
    viewport->updateFrameManifest(ids);
    EXPECT_EQ(calls, 0) << "the same list changes nothing";

    const QList<QString> reordered{ids.at(3), ids.at(2), ids.at(1), ids.at(0)};
    // In the reversed list the current id, ids[1], sits at index 2, so the index follows the id.
    // The image is cached, so no spinner appears.
    viewport->updateFrameManifest(reordered);
    EXPECT_EQ(viewport->currentImageIndex(), 2);
    EXPECT_EQ(viewport->currentImageId(), ids.at(1));
    EXPECT_EQ(viewport->renderedImageIdValue(), ids.at(1));
    EXPECT_FALSE(viewport->isLoadingOverlayShown());

    // Without the current id the old index is kept, clamped.
    viewport->updateFrameManifest({ids.at(0)});
    EXPECT_EQ(viewport->currentImageIndex(), 0);
    viewport->updateFrameManifest({});
    EXPECT_EQ(viewport->currentImageIndex(), -1);
    EXPECT_EQ(viewport->statusText(), QStringLiteral("当前序列为空"));
}

TEST_F(StackViewportDisplay, SingleImageRenderCallsBackOnce)
{
    auto viewport = shownViewport(QStringLiteral("renderGPUViewport-single"));
    QList<bool> nullPictures;
    // An empty id calls back before the call returns, with a null picture.
    viewport->renderSingleImage(QString(), [&](const QImage& picture) { nullPictures.append(picture.isNull()); });
    EXPECT_EQ(nullPictures, QList<bool>{true}) << "an empty id answers at once";

    ManualLoads loads;
    const QString pending = uniqueId(QStringLiteral("manual"), QStringLiteral("pending"));
    QList<bool> first;
    viewport->renderSingleImage(pending, [&](const QImage& picture) { first.append(picture.isNull()); });
    EXPECT_TRUE(first.isEmpty());

    const QList<QString> cached = cachedStack(1);
    QList<QImage> second;
    // A newer request first ends the pending older one with a null picture, then answers at once
    // from the cache.
    viewport->renderSingleImage(cached.at(0), [&](const QImage& picture) { second.append(picture); });
    EXPECT_EQ(first, QList<bool>{true}) << "the newer request ends the older with a null picture";
    ASSERT_EQ(second.size(), 1) << "a cached image is delivered before the call returns";
    EXPECT_FALSE(second.at(0).isNull());

    // The older load arriving later calls nobody again.
    ASSERT_TRUE(loads.waitStarted(pending));
    // When the load the test dropped arrives, neither callback runs again; each request answers
    // exactly once.
    loads.deliver(pending, 1);
    testsupport::drainEvents();
    EXPECT_EQ(first.size(), 1);
    EXPECT_EQ(second.size(), 1);
}

TEST_F(StackViewportDisplay, SingleImageFailureDeliversANullPicture)
{
    ManualLoads loads;
    const QString id = uniqueId(QStringLiteral("manual"), QStringLiteral("bad"));
    auto viewport = shownViewport(QStringLiteral("renderGPUViewport-failing"));
    QList<bool> pictures;
    viewport->renderSingleImage(id, [&](const QImage& picture) { pictures.append(picture.isNull()); });
    ASSERT_TRUE(loads.waitStarted(id));
    loads.fail(id, "unreadable");
    // A failed single-image load calls back once with a null picture and also shows the failure
    // text.
    ASSERT_TRUE(waitUntil([&] { return !pictures.isEmpty(); }));
    EXPECT_EQ(pictures, QList<bool>{true});
    EXPECT_EQ(viewport->statusText(), QStringLiteral("加载失败"));
}

} // namespace
