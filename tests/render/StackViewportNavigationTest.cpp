// Scrolling, the active-frame event, cine playback, the wheel style and the status overlays.
#include "tests/render/StackViewportTestSupport.h"

#include "render/core/StackWheelFrameInteractorStyle.h"
#include "render/core/stack/StackViewportLoadingIndicator.h"
#include "render/core/utilities/JumpToSlice.h"

#include <QLabel>

#include <vtkCommand.h>
#include <vtkRenderWindowInteractor.h>

using namespace stacktest;

namespace {

class StackViewportNavigation : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_OPENGL(); }
};

// Active-frame events of the application-wide target, as "row,column,imageId".
class FrameEvents {
public:
    FrameEvents()
        : sub_(render::core::RenderingEngine::instance()
                   ->eventTarget()
                   .addEventListener<render::events::StackViewportActiveFrameChangedEvent>(
                       [this](const render::events::StackViewportActiveFrameChangedEvent& e) {
                           EXPECT_EQ(e.kind, 0);
                           entries.append(QStringLiteral("%1,%2,%3").arg(e.row).arg(e.column).arg(e.imageId));
                       }))
    {
    }
    QStringList entries;

private:
    // The listener captures this, so the subscription is a member and lives exactly as long as the
    // entries it appends to.
    render::events::Subscription sub_;
};

TEST_F(StackViewportNavigation, ScrollWithAndWithoutWrap)
{
    const QList<QString> ids = cachedStack(5);
    auto viewport = shownViewport();
    // With five images and index 4, this covers scrolling at the end of the stack and past it.
    viewport->setStack(ids, 4);
    EventLog log(viewport->eventTarget());

    viewport->scroll(1, false);
    EXPECT_EQ(viewport->currentImageIndex(), 4);
    // Without wrap the index stays at 4; an unchanged index renders nothing and logs no event.
    EXPECT_TRUE(log.entries.isEmpty()) << "no move, no render";

    viewport->scroll(1, true);
    EXPECT_EQ(viewport->currentImageIndex(), 0);
    EXPECT_EQ(viewport->renderedImageIdValue(), ids.at(0));

    // With wrap from 0, the step -7 lands on 3, since -7 mod 5 is 3. Without wrap, -7 from 3
    // clamps to 0. A zero step leaves the index as it is.
    viewport->scroll(-7, true);
    EXPECT_EQ(viewport->currentImageIndex(), 3);
    viewport->scroll(-7, false);
    EXPECT_EQ(viewport->currentImageIndex(), 0);
    viewport->scroll(0, true);
    EXPECT_EQ(viewport->currentImageIndex(), 0);
}

TEST_F(StackViewportNavigation, GridIdsRaiseTheActiveFrameEvent)
{
    const QList<QString> ids = cachedStack(3);
    struct Case {
        const char* viewportId;
        bool raises;
    };
    // Of the ids shown, only "stack-2-3" raises the event. A zero row, a letter, too few or too
    // many numbers, and other prefixes do not.
    for (const Case& c : {Case{"stack-2-3", true}, Case{"stack-0-1", false}, Case{"stack-a-1", false},
                          Case{"stack-1", false}, Case{"stack-1-1-1", false}, Case{"mpr-1-1", false},
                          Case{"renderGPUViewport-x-1", false}}) {
        auto viewport = shownViewport(QString::fromLatin1(c.viewportId));
        viewport->setStack(ids, 0);
        FrameEvents events;
        QStringList order;
        viewport->updateFrameStateChangedCallback([&](int index, int) { order.append(QString::number(index)); });
        order.clear();
        auto rendered = viewport->eventTarget().addEventListener<render::events::ImageRenderedEvent>(
            [&](const render::events::ImageRenderedEvent&) {
                order.append(QStringLiteral("rendered after %1 events").arg(events.entries.size()));
            });

        viewport->scroll(1, false);
        if (c.raises) {
            // The event carries the row and column from the id ("2,3") and the new current image
            // id.
            EXPECT_EQ(events.entries, QStringList{QStringLiteral("2,3,%1").arg(ids.at(1))});
            // The frame-state callback for index 1 runs first. By the time the rendered event
            // fires, the active-frame event has already been recorded.
            EXPECT_EQ(order, (QStringList{"1", "rendered after 1 events"}));
        } else {
            EXPECT_TRUE(events.entries.isEmpty()) << c.viewportId;
        }

        // Other index changes raise none.
        events.entries.clear();
        // Only a scroll raises the event. Setting the index directly or loading a stack changes
        // the index silently.
        viewport->setCurrentImageIndex(2);
        viewport->setStack(ids, 1);
        EXPECT_TRUE(events.entries.isEmpty()) << c.viewportId;
    }
}

TEST_F(StackViewportNavigation, FrameStateCallbackIsCalledAtOnce)
{
    StackViewport viewport(QStringLiteral("stack-1-1"));
    QList<std::pair<int, int>> states;
    viewport.updateFrameStateChangedCallback([&](int index, int count) { states.append({index, count}); });
    // Registration reports the current state at once, which for a fresh viewport is index -1 and
    // count 0.
    EXPECT_EQ(states, (QList<std::pair<int, int>>{{-1, 0}}));

    viewport.setStack(cachedStack(4), 2);
    states.clear();
    viewport.setCurrentImageIndex(9);
    viewport.setCurrentImageIndex(3);
    // With four images, 9 clamps to 3. The following call to 3 changes nothing, so it makes no
    // second call.
    EXPECT_EQ(states, (QList<std::pair<int, int>>{{3, 4}})) << "clamped, called on change only";
    // setCurrentImageIndex moves the index without drawing, so the image from setStack, index 2,
    // is still the one rendered.
    EXPECT_EQ(viewport.renderedImageIdValue(), viewport.imageIds().at(2)) << "setCurrentImageIndex does not render";
}

TEST_F(StackViewportNavigation, PlaybackIntervals)
{
    StackViewport viewport(QStringLiteral("stack-1-1"));
    viewport.play(10, true);
    EXPECT_FALSE(viewport.isPlaying()) << "an empty stack does not play";

    viewport.setStack(cachedStack(3), 0);
    struct Case {
        int fps;
        int interval;
    };
    // The interval is 1000 divided by fps, truncated: 7 gives 142 and 1 gives 1000. Zero or
    // negative fps falls back to 50 ms. 3000 fps gives 0, which is raised to 1 ms.
    for (const Case& c : {Case{7, 142}, Case{0, 50}, Case{-4, 50}, Case{3000, 1}, Case{20, 50}, Case{1, 1000}}) {
        viewport.play(c.fps, true);
        EXPECT_TRUE(viewport.isPlaying());
        EXPECT_EQ(viewport.playbackIntervalMs(), c.interval) << c.fps;
    }
    // setPlaybackFps follows the same rule while playing: 0 goes back to 50 ms, and 25 gives
    // 1000/25 = 40 ms.
    viewport.setPlaybackFps(0);
    EXPECT_EQ(viewport.playbackIntervalMs(), 50);
    viewport.setPlaybackFps(25);
    EXPECT_EQ(viewport.playbackIntervalMs(), 40);
    viewport.pause();
    EXPECT_FALSE(viewport.isPlaying());

    viewport.play(5, true);
    viewport.setStack(cachedStack(2), 0);
    EXPECT_FALSE(viewport.isPlaying()) << "a new stack stops playback";
}

TEST_F(StackViewportNavigation, PlaybackWithoutLoopStopsOnTheLastImage)
{
    const QList<QString> ids = cachedStack(4);
    auto viewport = shownViewport(QStringLiteral("stack-1-2"));
    viewport->setStack(ids, 1);
    FrameEvents events;
    QList<int> indices;
    viewport->updateFrameStateChangedCallback([&](int index, int) { indices.append(index); });
    indices.clear();

    // At 200 fps the interval is 5 ms. Starting at index 1 of 4, playback steps to 2 and 3, then
    // stops, because looping is off.
    viewport->play(200, false);
    ASSERT_TRUE(waitUntil([&] { return !viewport->isPlaying(); }));
    EXPECT_EQ(indices, (QList<int>{2, 3}));
    EXPECT_EQ(viewport->currentImageIndex(), 3);
    EXPECT_EQ(viewport->renderedImageIdValue(), ids.at(3)) << "the last image stays shown";
    EXPECT_TRUE(events.entries.isEmpty()) << "playback steps raise no active-frame event";

    indices.clear();
    // From index 3 with loop on, the next steps are 0, 1, 2.
    viewport->play(200, true);
    ASSERT_TRUE(waitUntil([&] { return indices.size() >= 3; }));
    viewport->pause();
    EXPECT_EQ(indices.mid(0, 3), (QList<int>{0, 1, 2})) << "with loop it wraps to the first image";
}

TEST_F(StackViewportNavigation, ScrollingStopsPlayback)
{
    const QList<QString> ids = cachedStack(3);
    auto viewport = shownViewport();
    viewport->setStack(ids, 2);
    viewport->play(1, true);
    // A zero step is ignored entirely, so playback goes on.
    viewport->scroll(0, false);
    EXPECT_TRUE(viewport->isPlaying()) << "a zero step changes nothing";
    // A non-zero step stops playback even when the index is already at the last image, 2, and is
    // clamped there.
    viewport->scroll(1, false);
    EXPECT_FALSE(viewport->isPlaying()) << "even when the index stays";
    EXPECT_EQ(viewport->currentImageIndex(), 2);
}

TEST_F(StackViewportNavigation, WheelFrameStyleScrollsWithoutWrap)
{
    const QList<QString> ids = cachedStack(3);
    auto viewport = shownViewport();
    viewport->setStack(ids, 0);
    viewport->installWheelFrameInteractorStyle();
    vtkRenderWindowInteractor* iren = viewport->interactor();
    ASSERT_NE(iren, nullptr);
    ASSERT_NE(render::core::StackWheelFrameInteractorStyle::SafeDownCast(iren->GetInteractorStyle()), nullptr);
    vtkInteractorObserver* style = iren->GetInteractorStyle();

    // A backward wheel step moves to the next image and a forward step to the previous one. The
    // two forward steps from 1 stop at 0 instead of wrapping.
    iren->InvokeEvent(vtkCommand::MouseWheelBackwardEvent);
    EXPECT_EQ(viewport->currentImageIndex(), 1);
    iren->InvokeEvent(vtkCommand::MouseWheelForwardEvent);
    iren->InvokeEvent(vtkCommand::MouseWheelForwardEvent);
    EXPECT_EQ(viewport->currentImageIndex(), 0);

    // Switching to the tool style and back reinstalls the same wheel style object rather than
    // making a new one.
    viewport->installToolInteractorStyle();
    viewport->installWheelFrameInteractorStyle();
    EXPECT_EQ(iren->GetInteractorStyle(), style) << "the style is made once and reused";
}

TEST_F(StackViewportNavigation, EngineCreatesStackViewportsForJumps)
{
    auto* engine = render::core::RenderingEngine::instance();
    const QString id = QStringLiteral("stack-3-3");
    ASSERT_TRUE(engine->addViewport(id, render::core::RenderViewportType::Stack));
    // The test holds the engine's stack viewport in a unique_ptr and removes it from the engine at
    // the end.
    std::unique_ptr<StackViewport> owned(engine->getStackViewport(id));
    ASSERT_NE(owned, nullptr);
    owned->resize(120, 120);
    owned->show();
    const QList<QString> ids = cachedStack(5);
    owned->setStack(ids, 1);

    FrameEvents events;
    // The jump target 99 is clamped to 4, the last of five images. The grid id "stack-3-3" makes
    // the jump raise one active-frame event.
    render::core::utilities::jumpToSlice(id, 99);
    EXPECT_EQ(owned->currentImageIndex(), 4);
    EXPECT_EQ(owned->renderedImageIdValue(), ids.at(4));
    EXPECT_EQ(events.entries.size(), 1);

    EventLog log(owned->eventTarget());
    // Jumping to the index already shown still renders it again. The image is unchanged, so the
    // log shows the fast path and no VOI event.
    render::core::utilities::jumpToSlice(id, 4);
    EXPECT_EQ(log.entries, (QStringList{"pre:4", "rendered"})) << "the current index re-renders";

    engine->removeViewport(id);
}

TEST_F(StackViewportNavigation, StatusLabelAndSpinnerTakeTurns)
{
    auto viewport = shownViewport();
    viewport->showStatusOverlay(QStringLiteral("当前序列为空"), true);
    QLabel* label = viewport->statusOverlay();
    // The label is centred: x = (viewport width - label width) / 2, and y is computed the same
    // way.
    EXPECT_EQ(label->x(), (viewport->width() - label->width()) / 2);
    EXPECT_EQ(label->y(), (viewport->height() - label->height()) / 2);

    // The two overlays exclude each other: showing the spinner hides the label, and showing the
    // label hides the spinner. The spinner covers the whole viewport.
    viewport->showLoadingOverlay(true);
    EXPECT_FALSE(viewport->isStatusOverlayShown());
    EXPECT_EQ(viewport->loadingOverlay()->geometry(), viewport->rect());

    viewport->resize(300, 240);
    // The spinner's geometry follows the resize only after events are processed, so the test waits
    // for it.
    ASSERT_TRUE(waitUntil([&] { return viewport->loadingOverlay()->width() == 300; }));
    EXPECT_EQ(viewport->loadingOverlay()->geometry(), QRect(0, 0, 300, 240));

    viewport->showStatusOverlay(QStringLiteral("加载失败"), true);
    EXPECT_FALSE(viewport->isLoadingOverlayShown());
    EXPECT_EQ(viewport->statusText(), QStringLiteral("加载失败"));
    viewport->showStatusOverlay(QString(), false);
    EXPECT_FALSE(viewport->isStatusOverlayShown());

    // A tiny viewport never pushes the label off its top-left corner.
    viewport->resize(10, 10);
    viewport->showStatusOverlay(QStringLiteral("未加载序列"), true);
    EXPECT_EQ(label->pos(), QPoint(0, 0));

    auto* spinner = static_cast<render::core::StackViewportLoadingIndicator*>(viewport->loadingOverlay());
    const int before = spinner->angle();
    // Each advance turns the spinner by 30 degrees modulo 360, so twelve steps come back to the
    // start and one more adds 30.
    for (int i = 0; i < 12; ++i) spinner->advance();
    EXPECT_EQ(spinner->angle(), before) << "twelve steps of 30 degrees are a full turn";
    spinner->advance();
    EXPECT_EQ(spinner->angle(), (before + 30) % 360);
}

TEST_F(StackViewportNavigation, UncachedImageShowsTheSpinnerUntilItArrives)
{
    ManualLoads loads;
    const QList<QString> cached = cachedStack(1);
    const QString slow = uniqueId(QStringLiteral("manual"), QStringLiteral("slow"));
    auto viewport = shownViewport();
    viewport->setStack({cached.at(0), slow}, 0);
    ASSERT_NE(viewport->displayedImageData(), nullptr);

    // Moving to an image that is not cached clears the old picture at once and shows the spinner
    // until the load is delivered.
    viewport->scroll(1, false);
    EXPECT_EQ(viewport->displayedImageData(), nullptr) << "the previous picture is cleared";
    EXPECT_TRUE(viewport->isLoadingOverlayShown());
    ASSERT_TRUE(loads.waitStarted(slow));
    loads.deliver(slow, 7);
    ASSERT_TRUE(waitShown(*viewport, slow));
    EXPECT_FALSE(viewport->isLoadingOverlayShown());
}

} // namespace
