/*
 * Supplies a Viewport subclass whose world mapping, camera and refresh are plain public fields
 * that tests set and count. It also supplies a guard that registers this class as the engine's
 * viewport kind for Stack, Volume and Volume3D, then puts back the earlier registrations on
 * destruction. The guard's callbacks cast engine viewports to TestViewport and record
 * resize-to-fit, slice and scroll calls in its fields. openGLAvailable tries one context once per
 * process, and REQUIRE_OPENGL skips a test when that attempt failed.
 */
#pragma once

// A test-only viewport kind and helpers shared by the rendering core tests.

#include "render/core/RenderingEngine.h"
#include "render/core/Viewport.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPointer>
#include <QThread>

#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkNew.h>
#include <vtkRenderer.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>

namespace testsupport {

// World = (canvas.x * 2, canvas.y * 2, 5) when mapping is on.
class TestViewport : public render::core::Viewport {
public:
    explicit TestViewport(const QString& id,
                          render::core::RenderViewportType type = render::core::RenderViewportType::Stack)
        : Viewport(id, type)
    {
        // The viewport's own renderer is added to its render window, so each render clears to this
        // fixed background.
        renderer->SetBackground(0.2, 0.4, 0.6);
        renderWindow()->AddRenderer(renderer);
    }

    QString getFrameOfReferenceUID() const override { return QStringLiteral("1.2.3"); }

    // When mapsWorld is on, canvas (10, 10) maps to world (20 + worldShift, 20, 5), and
    // worldToCanvas undoes that exactly. When mapsWorld is off, both directions return nullopt.
    std::optional<std::array<double, 3>> canvasToWorld(const QPointF& canvas) const override
    {
        if (!mapsWorld) return std::nullopt;
        return std::array<double, 3>{canvas.x() * 2.0 + worldShift, canvas.y() * 2.0, 5.0};
    }

    std::optional<QPointF> worldToCanvas(const std::array<double, 3>& world) const override
    {
        if (!mapsWorld) return std::nullopt;
        return QPointF((world[0] - worldShift) / 2.0, world[1] / 2.0);
    }

    std::optional<render::core::IImageData> getImageData() const override { return std::nullopt; }

    std::optional<render::core::Camera> getCamera() const override { return camera; }

    void setCamera(const render::core::Camera& value) override
    {
        ++setCameraCount;
        camera = value;
    }

    // refreshCount is atomic and lastRefreshThread is kept, so tests can check refreshes made from
    // other threads.
    void refreshRenderWindow() override
    {
        ++refreshCount;
        lastRefreshThread = QThread::currentThread();
        renderWindow()->Render();
    }

    // Stack-like navigation for the engine hooks.
    int sliceCount = 0;
    // -1 until a test sets a slice; the kind callbacks read and change these fields.
    int currentSlice = -1;
    QList<int> scrolls;
    int renderCurrentCount = 0;
    QList<bool> fits;

    bool mapsWorld = true;
    double worldShift = 0.0;
    std::optional<render::core::Camera> camera;
    int setCameraCount = 0;
    std::atomic<int> refreshCount{0};
    QThread* lastRefreshThread = nullptr;
    vtkNew<vtkRenderer> renderer;
};

// Registers TestViewport for all three kinds while it lives and restores the previous
// registrations afterwards. Viewports it creates are owned by the guard.
class TestViewportKinds {
public:
    TestViewportKinds()
    {
        using render::core::RenderViewportType;
        auto* engine = render::core::RenderingEngine::instance();
        for (RenderViewportType type :
             {RenderViewportType::Stack, RenderViewportType::Volume, RenderViewportType::Volume3D}) {
            // A kind is saved only if one was registered; a type without one gets an empty
            // ViewportKind back in the destructor.
            if (const auto* kind = engine->viewportKind(type)) saved_[type] = *kind;
            render::core::RenderingEngine::ViewportKind kind;
            kind.create = [this, type](const QString& id) {
                auto* viewport = new TestViewport(id, type);
                created_.append(viewport);
                return viewport;
            };
            kind.resizeToFit = [](render::core::Viewport* v, bool keep) {
                static_cast<TestViewport*>(v)->fits.append(keep);
            };
            kind.sliceCount = [](const render::core::Viewport* v) {
                return static_cast<const TestViewport*>(v)->sliceCount;
            };
            kind.currentSlice = [](const render::core::Viewport* v) {
                return static_cast<const TestViewport*>(v)->currentSlice;
            };
            kind.scrollBy = [](render::core::Viewport* v, int delta) {
                auto* t = static_cast<TestViewport*>(v);
                t->scrolls.append(delta);
                // No bounds check: currentSlice moves by delta whatever sliceCount is.
                t->currentSlice += delta;
            };
            kind.renderCurrent = [](render::core::Viewport* v) { ++static_cast<TestViewport*>(v)->renderCurrentCount; };
            engine->registerViewportKind(type, kind);
        }
    }

    ~TestViewportKinds()
    {
        using render::core::RenderViewportType;
        auto* engine = render::core::RenderingEngine::instance();
        // Every engine viewport is removed, not only those this guard created, before the kinds
        // are restored.
        for (const QString& id : engine->viewportIds()) engine->removeViewport(id);
        for (RenderViewportType type :
             {RenderViewportType::Stack, RenderViewportType::Volume, RenderViewportType::Volume3D}) {
            const auto it = saved_.find(type);
            engine->registerViewportKind(type, it == saved_.end() ? render::core::RenderingEngine::ViewportKind{}
                                                                  : it->second);
        }
        // A QPointer goes null once its viewport is gone, so deleting data() does nothing for
        // viewports already destroyed.
        for (const QPointer<TestViewport>& viewport : created_) delete viewport.data();
    }

    TestViewport* viewport(const QString& id) const
    {
        // Returns null when the id is unknown or the viewport was not made by TestViewport.
        return dynamic_cast<TestViewport*>(render::core::RenderingEngine::instance()->getViewport(id));
    }

    TestViewportKinds(const TestViewportKinds&) = delete;
    TestViewportKinds& operator=(const TestViewportKinds&) = delete;

private:
    std::map<render::core::RenderViewportType, render::core::RenderingEngine::ViewportKind> saved_;
    QList<QPointer<TestViewport>> created_;
};

// True when OpenGL contexts can be made on this platform (false on "offscreen").
inline bool openGLAvailable()
{
    // The static initializer runs once per process, so one context attempt serves every test.
    static const bool available = [] {
        QOpenGLContext context;
        if (!context.create()) return false;
        QOffscreenSurface surface;
        surface.create();
        return context.makeCurrent(&surface);
    }();
    return available;
}

} // namespace testsupport

// The do/while makes the macro a single statement. GTEST_SKIP returns from the enclosing function,
// so the macro belongs in a void SetUp or test body.
#define REQUIRE_OPENGL()                                                                           \
    do {                                                                                           \
        if (!testsupport::openGLAvailable()) GTEST_SKIP() << "needs an OpenGL display";            \
    } while (0)
