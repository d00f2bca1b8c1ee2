#pragma once

#include <QPixmap>

class QColor;
class QString;

namespace app::standalone::ui {

// The SVG icon of that file name (looked up among the resource icons) drawn into a square of
// logicalSize px at the pixel ratio (at least 1): in its own colours, or filled with the tint in
// its shape when the tint is valid. A null picture when the file is missing or no valid SVG.
QPixmap dialogIconPixmap(const QString& iconFile, int logicalSize, qreal ratio, const QColor& tint);

} // namespace app::standalone::ui
