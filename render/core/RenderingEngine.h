#pragma once

#include "render/core/RenderViewportType.h"
#include "render/events/RenderEventTarget.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace render::core {

class Viewport;
class StackViewport;
class VolumeViewport;
class VolumeViewport3D;

// Process-wide registry of viewports by id and owner of the application-wide event target.
// Pointers are non-owning: a viewport belongs to the widget that placed it in a layout.
class RenderingEngine {
public:
    // How the engine builds and drives one kind of viewport. Each viewport class registers
    // its kind once (see registerBuiltinViewportKinds); addViewport of a kind without a
    // registration fails.
    struct ViewportKind {
        // Builds a viewport of this kind with the given id and no parent. Required.
        std::function<Viewport*(const QString& id)> create;
        // Refits a viewport to its widget after a layout change (resizeAll). Stack kind.
        std::function<void(Viewport*, bool keepCamera)> resizeToFit;
        // Frame or slice navigation of jumpToSlice: number of slices, current slice,
        // scrolling by a delta without wrap-around and rendering the current slice.
        std::function<int(const Viewport*)> sliceCount;
        std::function<int(const Viewport*)> currentSlice;
        std::function<void(Viewport*, int delta)> scrollBy;
        std::function<void(Viewport*)> renderCurrent;
    };

    static RenderingEngine* instance();

    RenderingEngine(const RenderingEngine&) = delete;
    RenderingEngine& operator=(const RenderingEngine&) = delete;

    // Replaces the registration of a kind; a kind without `create` is forgotten.
    void registerViewportKind(RenderViewportType type, ViewportKind kind);
    const ViewportKind* viewportKind(RenderViewportType type) const;

    bool addViewport(const QString& id, RenderViewportType type);
    bool removeViewport(const QString& id);

    // Typed lookups: null when the id is not registered as that kind. The class must be
    // complete where these are called.
    template <class T = StackViewport>
    T* getStackViewport(const QString& id) const
    {
        return dynamic_cast<T*>(lookup(stackViewports_, id));
    }
    template <class T = VolumeViewport>
    T* getVolumeViewport(const QString& id) const
    {
        return dynamic_cast<T*>(lookup(volumeViewports_, id));
    }
    template <class T = VolumeViewport3D>
    T* getVolumeViewport3D(const QString& id) const
    {
        return dynamic_cast<T*>(lookup(volumeViewports3D_, id));
    }

    Viewport* getViewport(const QString& id) const;
    std::optional<RenderViewportType> getViewportType(const QString& id) const;
    QList<QString> viewportIds() const;

    // Callable from any thread: both hop to the GUI thread first.
    void resizeAll(bool keepCamera) const;
    void renderViewports(const QList<QString>& ids) const;
    void renderViewport(const QString& id) const;

    render::events::RenderEventTarget& eventTarget() { return eventTarget_; }
    const render::events::RenderEventTarget& eventTarget() const { return eventTarget_; }

    // Ids with this prefix are off-screen viewports and never announced on the bus.
    static bool isOffscreenViewportId(const QString& id);

private:
    RenderingEngine();
    ~RenderingEngine();

    using ViewportMap = QHash<QString, QPointer<Viewport>>;
    static Viewport* lookup(const ViewportMap& map, const QString& id);
    ViewportMap* mapFor(RenderViewportType type);
    const ViewportMap* mapFor(RenderViewportType type) const;

    QHash<int, ViewportKind> kinds_;
    ViewportMap stackViewports_;
    ViewportMap volumeViewports_;
    ViewportMap volumeViewports3D_;
    QHash<QString, RenderViewportType> viewportTypes_;
    render::events::RenderEventTarget eventTarget_;
};

// Registers the viewport kinds built into the system with the engine; runs once while the
// engine is being constructed, so registrations must use the given engine and never call
// RenderingEngine::instance().
void registerBuiltinViewportKinds(RenderingEngine& engine);

} // namespace render::core
