/*
 * Holds, per viewport id, the text boxes registered in the current render pass, in one
 * process-wide hash.
 */
#include "render/tools/utilities/drawing/TextBoxRegistry.h"

#include <QHash>

namespace render::tools::utilities::drawing {

namespace {

QHash<QString, QList<TextBoxRect>>& registry()
{
    static QHash<QString, QList<TextBoxRect>> boxes;
    return boxes;
}

} // namespace

void clearTextBoxRegistry(const QString& viewportId)
{
    if (viewportId.isEmpty()) return;
    // Clearing keeps the viewport's entry with an empty list.
    registry()[viewportId].clear();
}

void registerTextBox(const QString& viewportId, const TextBoxRect& rect)
{
    if (viewportId.isEmpty()) return;
    registry()[viewportId].append(rect);
}

QList<TextBoxRect> getRegisteredTextBoxes(const QString& viewportId)
{
    // Unknown ids give an empty list; the result is returned by value.
    return registry().value(viewportId);
}

} // namespace render::tools::utilities::drawing
