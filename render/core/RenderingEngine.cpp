/*
 * Holds every viewport in one map per viewport type plus an id-to-type index, creating them
 * through the kind registered for each type; the built-in kinds are registered at construction.
 * Each lookup goes through the index first, and an id is refused once indexed, so it lives in at
 * most one map. Adding or removing a viewport whose id lacks the offscreen prefix raises an
 * enabled or disabled event. Rendering and resizing are handed to repostToGuiThread first and run
 * directly only when it declines.
 */
#include "render/core/RenderingEngine.h"

#include "render/core/Viewport.h"
#include "render/core/utilities/GuiThread.h"
#include "render/events/RenderEvents.h"

namespace render::core {

namespace {

const QString kOffscreenPrefix = QStringLiteral("renderGPUViewport-");

} // namespace

RenderingEngine* RenderingEngine::instance()
{
    // Built on first use; C++ makes that first construction thread-safe.
    static RenderingEngine engine;
    return &engine;
}

RenderingEngine::RenderingEngine()
{
    registerBuiltinViewportKinds(*this);
}

RenderingEngine::~RenderingEngine() = default;

bool RenderingEngine::isOffscreenViewportId(const QString& id)
{
    return id.startsWith(kOffscreenPrefix);
}

void RenderingEngine::registerViewportKind(RenderViewportType type, ViewportKind kind)
{
    // A kind without create cannot make viewports, so registering one removes the type's kind
    // instead.
    if (!kind.create) {
        kinds_.remove(static_cast<int>(type));
        return;
    }
    kinds_.insert(static_cast<int>(type), std::move(kind));
}

const RenderingEngine::ViewportKind* RenderingEngine::viewportKind(RenderViewportType type) const
{
    const auto it = kinds_.constFind(static_cast<int>(type));
    return it == kinds_.constEnd() ? nullptr : &it.value();
}

RenderingEngine::ViewportMap* RenderingEngine::mapFor(RenderViewportType type)
{
    switch (type) {
    case RenderViewportType::Stack: return &stackViewports_;
    case RenderViewportType::Volume: return &volumeViewports_;
    case RenderViewportType::Volume3D: return &volumeViewports3D_;
    }
    // Reached only for values outside the three enumerators; callers treat null as failure.
    return nullptr;
}

const RenderingEngine::ViewportMap* RenderingEngine::mapFor(RenderViewportType type) const
{
    return const_cast<RenderingEngine*>(this)->mapFor(type);
}

Viewport* RenderingEngine::lookup(const ViewportMap& map, const QString& id)
{
    const auto it = map.constFind(id);
    return it == map.constEnd() ? nullptr : it.value().data();
}

bool RenderingEngine::addViewport(const QString& id, RenderViewportType type)
{
    // The index spans all types, so an id already used by a stack viewport is refused for a volume
    // one too.
    if (id.isEmpty() || viewportTypes_.contains(id)) return false;
    ViewportMap* map = mapFor(type);
    const ViewportKind* kind = viewportKind(type);
    if (!map || !kind) return false;
    Viewport* viewport = kind->create(id);
    // A kind may fail to create; then nothing is registered and no event is raised.
    if (!viewport) return false;
    map->insert(id, viewport);
    viewportTypes_.insert(id, type);
    if (!isOffscreenViewportId(id)) {
        eventTarget_.dispatchEvent(render::events::ViewportEnabledEvent{id});
    }
    return true;
}

bool RenderingEngine::removeViewport(const QString& id)
{
    const auto it = viewportTypes_.constFind(id);
    if (it == viewportTypes_.constEnd()) return false;
    const RenderViewportType type = it.value();
    // The event goes out while the viewport is still registered, so listeners can still look it
    // up.
    if (!isOffscreenViewportId(id)) {
        eventTarget_.dispatchEvent(render::events::ViewportDisabledEvent{id});
    }
    // A listener may have removed the id already.
    viewportTypes_.remove(id);
    // Removing a key that is already gone does nothing, which covers the listener case.
    if (ViewportMap* map = mapFor(type)) map->remove(id);
    return true;
}

Viewport* RenderingEngine::getViewport(const QString& id) const
{
    const auto it = viewportTypes_.constFind(id);
    if (it == viewportTypes_.constEnd()) return nullptr;
    const ViewportMap* map = mapFor(it.value());
    return map ? lookup(*map, id) : nullptr;
}

std::optional<RenderViewportType> RenderingEngine::getViewportType(const QString& id) const
{
    const auto it = viewportTypes_.constFind(id);
    if (it == viewportTypes_.constEnd()) return std::nullopt;
    return it.value();
}

QList<QString> RenderingEngine::viewportIds() const
{
    return viewportTypes_.keys();
}

void RenderingEngine::renderViewports(const QList<QString>& ids) const
{
    // When repostToGuiThread takes the call, the copied ids are rendered later through the
    // singleton and this call returns at once.
    if (utilities::repostToGuiThread([ids] { RenderingEngine::instance()->renderViewports(ids); })) return;
    for (const QString& id : ids) {
        // Ids with no registered viewport are skipped.
        if (Viewport* viewport = getViewport(id)) viewport->requestRenderWindow();
    }
}

void RenderingEngine::renderViewport(const QString& id) const
{
    renderViewports({id});
}

void RenderingEngine::resizeAll(bool keepCamera) const
{
    if (utilities::repostToGuiThread([keepCamera] { RenderingEngine::instance()->resizeAll(keepCamera); })) return;
    // Only stack viewports are refitted; volume and 3D viewports are only rendered.
    const ViewportKind* stackKind = viewportKind(RenderViewportType::Stack);
    if (stackKind && stackKind->resizeToFit) {
        // Copy: a refit raises events whose listeners may add or remove viewports.
        const ViewportMap stacks = stackViewports_;
        for (auto it = stacks.constBegin(); it != stacks.constEnd(); ++it) {
            if (Viewport* viewport = it.value().data()) stackKind->resizeToFit(viewport, keepCamera);
        }
    }
    // Every viewport, offscreen ones included, is then rendered.
    renderViewports(viewportIds());
}

} // namespace render::core
