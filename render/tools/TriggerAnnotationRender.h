#pragma once

#include <QList>
#include <QString>

namespace render::tools {

// Asks for the annotations of these viewports to be drawn again. Requests made before the
// event loop turns again merge into one render pass per viewport. Nothing for an empty list.
void triggerAnnotationRenderForViewportIds(const QList<QString>& viewportIds);

} // namespace render::tools
