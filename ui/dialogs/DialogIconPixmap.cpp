/*
 * Renders a named SVG into a square pixmap whose side is logicalSize times the pixel ratio. A
 * valid tint sends it through the tinting helper; otherwise QSvgRenderer draws it in its own
 * colours.
 */
#include "ui/dialogs/DialogIconPixmap.h"

#include "common/utils/ResourcePath.h"
#include "ui/common/TintedIconPixmap.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace app::standalone::ui {

QPixmap dialogIconPixmap(const QString& iconFile, int logicalSize, qreal ratio, const QColor& tint)
{
    const QString path = common::utils::resolveIconPath(iconFile);
    if (path.isEmpty() || logicalSize < 1) return {};
    // A ratio below 1 is raised to 1, and the side is rounded to the nearest pixel, at least 1.
    // For example, 18 at ratio 1.25 gives floor(22.5 + 0.5) = 23 px.
    const qreal r = std::max<qreal>(ratio, 1.0);
    const int side = std::max(1, int(std::floor(logicalSize * r + 0.5)));
    if (tint.isValid()) return tintedIconPixmapAtDeviceSize(path, QSize(side, side), tint, r);

    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(r);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The image carries ratio r, so the painter works in logical units. A logicalSize square
    // therefore covers the side-pixel image, up to rounding.
    renderer.render(&painter, QRectF(0, 0, logicalSize, logicalSize));
    painter.end();
    return QPixmap::fromImage(image);
}

} // namespace app::standalone::ui
