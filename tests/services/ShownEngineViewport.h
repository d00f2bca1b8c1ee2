#pragma once

// A viewport made by the rendering engine under a grid id (so that it announces itself and
// joins its tool group as in the application), shown at a fixed size in a window of its own,
// and removed from the engine when the test is done with it: a stack of images, or one plane
// of a cached volume.

#include "render/core/RenderingEngine.h"
#include "render/core/stack/StackViewport.h"
#include "render/core/volume/VolumeViewport.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/render/TestViewport.h"

#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace servicetest {

// A drag in two steps, as a user's hand makes it; the modifiers are held throughout.
inline void dragOver(QWidget* widget, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::mousePress(widget, button, modifiers, from);
    for (int step = 1; step <= 2; ++step) {
        const QPoint at = from + (to - from) * step / 2;
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, button, modifiers);
        QCoreApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, button, modifiers, to);
}

class ShownStack {
public:
    ShownStack(const QString& id, const QList<QString>& imageIds, int index = 0, int size = 320)
        : id_(id)
    {
        auto* engine = render::core::RenderingEngine::instance();
        if (!engine->addViewport(id, render::core::RenderViewportType::Stack)) return;
        window_ = std::make_unique<QWidget>();
        window_->setWindowTitle(id);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        viewport_ = engine->getStackViewport(id);
        viewport_->setFixedSize(size, size);
        layout->addWidget(viewport_);
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_.get())) return;
        viewport_->setStack(imageIds, index);
        shown_ = stacktest::waitShown(*viewport_, imageIds.at(index));
    }
    ~ShownStack()
    {
        auto* engine = render::core::RenderingEngine::instance();
        if (engine->getViewport(id_)) engine->removeViewport(id_);
    }
    ShownStack(const ShownStack&) = delete;
    ShownStack& operator=(const ShownStack&) = delete;

    bool shown() const { return shown_; }
    render::core::StackViewport* viewport() const { return viewport_; }
    QWidget* window() const { return window_.get(); }

    // A left drag in two steps, as a user's hand makes it; the modifiers are held throughout.
    void drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        dragOver(viewport_, from, to, button, modifiers);
    }

private:
    QString id_;
    std::unique_ptr<QWidget> window_;
    render::core::StackViewport* viewport_ = nullptr; // owned by the window
    bool shown_ = false;
};

class ShownVolume {
public:
    ShownVolume(const QString& id, const QString& volumeId, render::cache::VolumeOrientation orientation,
                int size = 320)
        : id_(id)
    {
        auto* engine = render::core::RenderingEngine::instance();
        if (!engine->addViewport(id, render::core::RenderViewportType::Volume)) return;
        window_ = std::make_unique<QWidget>();
        window_->setWindowTitle(id);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        viewport_ = engine->getVolumeViewport(id);
        viewport_->setFixedSize(size, size);
        layout->addWidget(viewport_);
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_.get())) return;
        viewport_->setOrientation(orientation);
        viewport_->setVolumes({{volumeId}});
        viewport_->refitCameraToViewportSize();
        viewport_->render();
        shown_ = viewport_->volumeId() == volumeId;
    }
    ~ShownVolume()
    {
        auto* engine = render::core::RenderingEngine::instance();
        if (engine->getViewport(id_)) engine->removeViewport(id_);
    }
    ShownVolume(const ShownVolume&) = delete;
    ShownVolume& operator=(const ShownVolume&) = delete;

    bool shown() const { return shown_; }
    render::core::VolumeViewport* viewport() const { return viewport_; }

private:
    QString id_;
    std::unique_ptr<QWidget> window_;
    render::core::VolumeViewport* viewport_ = nullptr; // owned by the window
    bool shown_ = false;
};

} // namespace servicetest
