/*
 * Exercises the RenderingEngine singleton's registry of viewports through test viewport kinds. It
 * covers adding, finding by id and by type, and removing viewports, together with the enabled and
 * disabled events the engine raises. It also covers refusals for empty ids, duplicate ids,
 * unregistered kinds and failing kinds. Renders and resizes requested from worker threads must be
 * carried out later on the GUI thread, and jumpToSlice must clamp or render in place. Each test
 * first builds a TestViewportKinds and relies on the engine starting with no viewports;
 * EngineEvents records the engine's events while it lives.
 */
#include "render/core/RenderingEngine.h"

#include "render/core/utilities/JumpToSlice.h"
#include "render/events/RenderEvents.h"
#include "tests/render/TestViewport.h"

#include <QTest>

#include <thread>

using render::core::RenderingEngine;
using render::core::RenderViewportType;
using render::core::Viewport;
using testsupport::TestViewport;
using testsupport::TestViewportKinds;

namespace {

// Listens on the engine's event target and logs each enabled or disabled viewport id, plus whether
// getViewport finds that viewport at the moment of dispatch. The log therefore shows whether an
// event fires after registration and before the viewport is forgotten.
struct EngineEvents {
    QStringList log;
    // Held for the lifetime of this object, alongside the log that the listeners write to.
    std::vector<render::events::Subscription> subscriptions;

    EngineEvents()
    {
        auto& target = RenderingEngine::instance()->eventTarget();
        subscriptions.push_back(target.addEventListener<render::events::ViewportEnabledEvent>(
            [this](const render::events::ViewportEnabledEvent& e) {
                // The lookup runs inside the callback, so the log records the registry's state at
                // dispatch time.
                const bool found = RenderingEngine::instance()->getViewport(e.viewportId) != nullptr;
                log << QStringLiteral("enabled:%1:%2").arg(e.viewportId, found ? "found" : "missing");
            }));
        subscriptions.push_back(target.addEventListener<render::events::ViewportDisabledEvent>(
            [this](const render::events::ViewportDisabledEvent& e) {
                const bool found = RenderingEngine::instance()->getViewport(e.viewportId) != nullptr;
                log << QStringLiteral("disabled:%1:%2").arg(e.viewportId, found ? "found" : "missing");
            }));
    }
};

} // namespace

TEST(RenderingEngine, AddsFindsAndRemovesViewportsWithEvents)
{
    TestViewportKinds kinds;
    EngineEvents events;
    RenderingEngine* engine = RenderingEngine::instance();

    EXPECT_TRUE(engine->addViewport(QStringLiteral("stack-1-1"), RenderViewportType::Stack));
    EXPECT_TRUE(engine->addViewport(QStringLiteral("mpr-1-1"), RenderViewportType::Volume));
    EXPECT_TRUE(engine->addViewport(QStringLiteral("standalone-volume-3d-1"), RenderViewportType::Volume3D));
    // "found" on every entry: each viewport can already be retrieved when its enabled event fires.
    EXPECT_EQ(events.log, (QStringList{"enabled:stack-1-1:found", "enabled:mpr-1-1:found",
                                       "enabled:standalone-volume-3d-1:found"}));

    // Empty and duplicate ids (of any kind) are refused without creating anything.
    EXPECT_FALSE(engine->addViewport(QString(), RenderViewportType::Stack));
    // A duplicate id is refused even when it asks for a different type.
    EXPECT_FALSE(engine->addViewport(QStringLiteral("stack-1-1"), RenderViewportType::Volume));
    // The refused adds raised no event.
    EXPECT_EQ(events.log.size(), 3);

    TestViewport* stack = kinds.viewport(QStringLiteral("stack-1-1"));
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->id(), QStringLiteral("stack-1-1"));
    // The engine creates the viewport without a Qt parent.
    EXPECT_EQ(stack->parent(), nullptr);
    EXPECT_EQ(engine->getStackViewport<TestViewport>(QStringLiteral("stack-1-1")), stack);
    // The typed getters return null when the stored type differs: mpr-1-1 is a Volume, so the
    // Stack and Volume3D getters give null while getViewport still finds it.
    EXPECT_EQ(engine->getStackViewport<TestViewport>(QStringLiteral("mpr-1-1")), nullptr);
    EXPECT_NE(engine->getVolumeViewport<TestViewport>(QStringLiteral("mpr-1-1")), nullptr);
    EXPECT_EQ(engine->getVolumeViewport3D<TestViewport>(QStringLiteral("mpr-1-1")), nullptr);
    EXPECT_NE(engine->getViewport(QStringLiteral("mpr-1-1")), nullptr);
    EXPECT_EQ(engine->getViewportType(QStringLiteral("standalone-volume-3d-1")), RenderViewportType::Volume3D);
    EXPECT_FALSE(engine->getViewportType(QStringLiteral("nope")).has_value());
    QStringList ids = engine->viewportIds();
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"mpr-1-1", "stack-1-1", "standalone-volume-3d-1"}));

    events.log.clear();
    // A QPointer turns null if the widget is deleted, so it shows whether removal deletes the
    // viewport.
    QPointer<Viewport> widget = stack;
    EXPECT_TRUE(engine->removeViewport(QStringLiteral("stack-1-1")));
    // "found" means the disabled event fires before the viewport leaves the registry.
    EXPECT_EQ(events.log, QStringList{"disabled:stack-1-1:found"});
    EXPECT_EQ(engine->getViewport(QStringLiteral("stack-1-1")), nullptr);
    EXPECT_FALSE(widget.isNull()); // forgotten, not deleted
    // A second removal fails and raises no event.
    EXPECT_FALSE(engine->removeViewport(QStringLiteral("stack-1-1")));
    EXPECT_EQ(events.log.size(), 1);
    // The id can be used again.
    EXPECT_TRUE(engine->addViewport(QStringLiteral("stack-1-1"), RenderViewportType::Stack));
}

TEST(RenderingEngine, OffscreenViewportsAreNeverAnnounced)
{
    TestViewportKinds kinds;
    EngineEvents events;
    RenderingEngine* engine = RenderingEngine::instance();
    // An id starting with the renderGPUViewport- prefix can be registered, found and removed, but
    // it raises neither an enabled nor a disabled event.
    const QString id = QStringLiteral("renderGPUViewport-wadouri:file:///x.dcm?frame=1-0b1c");
    EXPECT_TRUE(engine->addViewport(id, RenderViewportType::Stack));
    EXPECT_NE(engine->getViewport(id), nullptr);
    EXPECT_TRUE(engine->removeViewport(id));
    // The prefix is case-sensitive.
    EXPECT_TRUE(engine->addViewport(QStringLiteral("rendergpuviewport-1"), RenderViewportType::Stack));
    // The log holds only the lower-case id; nothing was logged for the offscreen one.
    EXPECT_EQ(events.log, QStringList{"enabled:rendergpuviewport-1:found"});
}

TEST(RenderingEngine, KindWithoutRegistrationIsRefused)
{
    TestViewportKinds kinds; // restores the registrations afterwards
    EngineEvents events;
    RenderingEngine* engine = RenderingEngine::instance();
    // After an empty ViewportKind is registered, viewportKind returns null and adding that type
    // fails.
    engine->registerViewportKind(RenderViewportType::Volume3D, {});
    EXPECT_EQ(engine->viewportKind(RenderViewportType::Volume3D), nullptr);
    EXPECT_FALSE(engine->addViewport(QStringLiteral("standalone-volume-3d-7"), RenderViewportType::Volume3D));
    // A type value with no registration at all is refused the same way.
    EXPECT_FALSE(engine->addViewport(QStringLiteral("odd"), static_cast<RenderViewportType>(7)));
    EXPECT_FALSE(engine->getViewportType(QStringLiteral("standalone-volume-3d-7")).has_value());

    // A kind whose create returns null also makes addViewport fail, with no id stored and no event
    // raised.
    RenderingEngine::ViewportKind failing;
    failing.create = [](const QString&) -> Viewport* { return nullptr; };
    engine->registerViewportKind(RenderViewportType::Volume3D, failing);
    EXPECT_FALSE(engine->addViewport(QStringLiteral("standalone-volume-3d-8"), RenderViewportType::Volume3D));
    EXPECT_TRUE(engine->viewportIds().isEmpty());
    EXPECT_TRUE(events.log.isEmpty());
}

TEST(RenderingEngine, ViewportDeletedWithoutRemovalIsNotReturned)
{
    TestViewportKinds kinds;
    RenderingEngine* engine = RenderingEngine::instance();
    ASSERT_TRUE(engine->addViewport(QStringLiteral("stack-2-2"), RenderViewportType::Stack));
    // The widget is deleted behind the engine's back, and getViewport then returns null instead of
    // the stale pointer. The render and resize requests and the queued events that follow all run
    // with that id still registered.
    delete engine->getViewport(QStringLiteral("stack-2-2"));
    EXPECT_EQ(engine->getViewport(QStringLiteral("stack-2-2")), nullptr);
    engine->renderViewports({QStringLiteral("stack-2-2")});
    engine->resizeAll(false);
    QCoreApplication::processEvents();
    // Removal still succeeds because the id remains registered.
    EXPECT_TRUE(engine->removeViewport(QStringLiteral("stack-2-2")));
}

TEST(RenderingEngine, RenderViewportsFromAWorkerRendersOnTheGuiThread)
{
    TestViewportKinds kinds;
    RenderingEngine* engine = RenderingEngine::instance();
    ASSERT_TRUE(engine->addViewport(QStringLiteral("stack-1-1"), RenderViewportType::Stack));
    ASSERT_TRUE(engine->addViewport(QStringLiteral("mpr-1-1"), RenderViewportType::Volume));
    TestViewport* stack = kinds.viewport(QStringLiteral("stack-1-1"));
    TestViewport* volume = kinds.viewport(QStringLiteral("mpr-1-1"));

    // The worker asks for renders of an unknown id and of stack-1-1, using both the list form and
    // the single-id form.
    std::thread worker([engine] {
        engine->renderViewports({QStringLiteral("unknown"), QStringLiteral("stack-1-1")});
        engine->renderViewport(QStringLiteral("stack-1-1"));
    });
    worker.join();
    // Right after join no refresh has happened yet, so nothing rendered on the worker.
    EXPECT_EQ(stack->refreshCount, 0);
    // QTRY_COMPARE spins the event loop until the queued refresh has run once.
    QTRY_COMPARE(stack->refreshCount.load(), 1);
    // The refresh ran on the GUI thread that runs the test.
    EXPECT_EQ(stack->lastRefreshThread, QThread::currentThread());
    QCoreApplication::processEvents();
    // mpr-1-1 was never named, so it is not refreshed even after the loop runs.
    EXPECT_EQ(volume->refreshCount, 0);
}

TEST(RenderingEngine, ResizeAllRefitsStacksAndRendersEveryViewport)
{
    TestViewportKinds kinds;
    RenderingEngine* engine = RenderingEngine::instance();
    ASSERT_TRUE(engine->addViewport(QStringLiteral("stack-1-1"), RenderViewportType::Stack));
    ASSERT_TRUE(engine->addViewport(QStringLiteral("mpr-1-1"), RenderViewportType::Volume));
    ASSERT_TRUE(engine->addViewport(QStringLiteral("standalone-volume-3d-1"), RenderViewportType::Volume3D));

    // resizeAll refits only stack viewports, passing its flag to resizeToFit (recorded in fits),
    // and requests a render of every viewport.
    engine->resizeAll(false);
    TestViewport* stack = kinds.viewport(QStringLiteral("stack-1-1"));
    TestViewport* volume = kinds.viewport(QStringLiteral("mpr-1-1"));
    TestViewport* volume3d = kinds.viewport(QStringLiteral("standalone-volume-3d-1"));
    EXPECT_EQ(stack->fits, QList<bool>{false});
    EXPECT_TRUE(volume->fits.isEmpty());
    EXPECT_TRUE(volume3d->fits.isEmpty());
    // The renders are queued and appear only once the event loop runs.
    QCoreApplication::processEvents();
    EXPECT_EQ(stack->refreshCount, 1);
    EXPECT_EQ(volume->refreshCount, 1);
    EXPECT_EQ(volume3d->refreshCount, 1);

    std::thread worker([engine] { engine->resizeAll(true); });
    worker.join();
    // From a worker the refit is not done on the spot; it is posted and records true once the GUI
    // loop runs it.
    EXPECT_EQ(stack->fits.size(), 1);
    QTRY_COMPARE(stack->fits, (QList<bool>{false, true}));
}

TEST(RenderingEngine, JumpToSliceClampsOrRendersInPlace)
{
    TestViewportKinds kinds;
    RenderingEngine* engine = RenderingEngine::instance();
    ASSERT_TRUE(engine->addViewport(QStringLiteral("stack-1-1"), RenderViewportType::Stack));
    ASSERT_TRUE(engine->addViewport(QStringLiteral("mpr-1-1"), RenderViewportType::Volume));
    ASSERT_TRUE(engine->addViewport(QStringLiteral("standalone-volume-3d-1"), RenderViewportType::Volume3D));
    TestViewport* stack = kinds.viewport(QStringLiteral("stack-1-1"));
    TestViewport* volume = kinds.viewport(QStringLiteral("mpr-1-1"));
    TestViewport* volume3d = kinds.viewport(QStringLiteral("standalone-volume-3d-1"));
    // Slice counts and current positions for the stub viewports, which jumpToSlice reads to work
    // out the scroll.
    stack->sliceCount = 5;
    stack->currentSlice = 2;
    volume->sliceCount = 100;
    volume->currentSlice = 50;
    volume3d->sliceCount = 1;
    volume3d->currentSlice = 0;

    using render::core::utilities::jumpToSlice;
    // Target 9 is clamped to the last index 4 of 5 slices, and the viewport scrolls by 4 - 2 = 2.
    jumpToSlice(QStringLiteral("stack-1-1"), 9);
    EXPECT_EQ(stack->scrolls, QList<int>{2});
    EXPECT_EQ(stack->currentSlice, 4);
    // The viewport is already on slice 4, so instead of scrolling it renders the current image in
    // place.
    jumpToSlice(QStringLiteral("stack-1-1"), 4);
    EXPECT_EQ(stack->scrolls.size(), 1);
    EXPECT_EQ(stack->renderCurrentCount, 1);
    // Target -3 is clamped to 0, giving a scroll of 0 - 4 = -4.
    jumpToSlice(QStringLiteral("stack-1-1"), -3);
    EXPECT_EQ(stack->scrolls, (QList<int>{2, -4}));

    // Target 1000 is clamped to 99, and 99 - 50 = 49.
    jumpToSlice(QStringLiteral("mpr-1-1"), 1000);
    EXPECT_EQ(volume->scrolls, QList<int>{49});

    // The 3D viewport, with one slice and already at 0, is not rendered in place.
    jumpToSlice(QStringLiteral("standalone-volume-3d-1"), 0);
    EXPECT_EQ(volume3d->renderCurrentCount, 0);
    // Empty and unknown ids must simply return.
    jumpToSlice(QString(), 0);
    jumpToSlice(QStringLiteral("unknown"), 0);

    // An empty stack or one without a current image is left alone.
    stack->sliceCount = 0;
    jumpToSlice(QStringLiteral("stack-1-1"), 0);
    stack->sliceCount = 5;
    stack->currentSlice = -1;
    jumpToSlice(QStringLiteral("stack-1-1"), 0);
    // Neither the empty stack nor the stack with no current image was scrolled or rendered.
    EXPECT_EQ(stack->scrolls.size(), 2);
    EXPECT_EQ(stack->renderCurrentCount, 1);
}
