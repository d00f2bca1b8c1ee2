#pragma once

#include <QList>
#include <QString>

namespace render::core {
class Viewport;
}
namespace render::events {
struct ViewportDisabledEvent;
struct ViewportEnabledEvent;
}

namespace render::tools {

// The event's viewport joins or leaves State's list of viewports that accept tool events.
void addEnabledElement(const render::events::ViewportEnabledEvent& event);
void removeEnabledElement(const render::events::ViewportDisabledEvent& event);

// The key under which a viewport's annotations are filed: its frame of reference, else for a
// stack viewport "imageId:<current image id>", else the viewport id.
QString getAnnotationGroupSelectorForViewport(const QString& viewportId);

// Viewports where the tool's annotations drawn in `viewportId` must be redrawn: those of the
// same group with the same frame of reference, while the tool is not Disabled there; at
// least [viewportId].
QList<QString> getViewportIdsWithToolToRender(const QString& viewportId, const QString& toolName);

// Removes the outline items of the four brush tools from the viewport.
void removeBrushCursorActors(render::core::Viewport* viewport);

} // namespace render::tools
