#pragma once

#include <QList>
#include <QString>

namespace render::tools::utilities::drawing {

// A canvas rectangle (pixels, y downward).
struct TextBoxRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// Text boxes drawn in a viewport during the current annotation render pass, in drawing order,
// so that later boxes can be placed clear of them. An empty viewport id is ignored.
// GUI thread only.
void clearTextBoxRegistry(const QString& viewportId);
void registerTextBox(const QString& viewportId, const TextBoxRect& rect);
QList<TextBoxRect> getRegisteredTextBoxes(const QString& viewportId);

} // namespace render::tools::utilities::drawing
