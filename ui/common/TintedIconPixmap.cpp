/*
 * Draws an icon into a pixmap and repaints its shape in one colour, keeping each pixel's alpha.
 * tintedIconPixmap looks the icon up by file name and works in logical size.
 * tintedIconPixmapAtDeviceSize takes a full path and works in exact device pixels. Both hand the
 * picture to fillShape for the recolouring.
 */
#include "ui/common/TintedIconPixmap.h"

#include "common/utils/ResourcePath.h"

#include <QColor>
#include <QIcon>
#include <QPainter>

namespace {

// The source is drawn onto a transparent canvas of its pixel size. SourceIn then fills the whole
// rect, but only where the canvas already has alpha, so the shape and its antialiased edges stay
// and its own colours are replaced. The caller sets the result's device pixel ratio.
QPixmap fillShape(const QPixmap& source, const QColor& color)
{
    QPixmap tinted(source.size());
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(0, 0, source);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), color);
    painter.end();
    return tinted;
}

} // namespace

QPixmap tintedIconPixmap(const QString& iconFile, const QSize& size, const QColor& color)
{
    // An empty path means no resource folder has the file. Every failing step returns a null
    // pixmap rather than a blank tinted one.
    const QString path = common::utils::resolveIconPath(iconFile);
    if (path.isEmpty()) return {};
    const QIcon icon(path);
    if (icon.isNull()) return {};
    const QPixmap source = icon.pixmap(size, QIcon::Normal, QIcon::Off);
    if (source.isNull()) return {};
    QPixmap tinted = fillShape(source, color);
    tinted.setDevicePixelRatio(source.devicePixelRatio());
    return tinted;
}

QPixmap tintedIconPixmapAtDeviceSize(const QString& iconPath, const QSize& deviceSize, const QColor& color,
                                     qreal ratio)
{
    if (iconPath.isEmpty() || deviceSize.isEmpty()) return {};
    const QIcon icon(iconPath);
    if (icon.isNull()) return {};
    // A ratio of 1 asks for exactly the device size, whatever the screen's ratio is.
    QPixmap source = icon.pixmap(deviceSize, 1.0, QIcon::Normal, QIcon::Off);
    if (source.isNull()) return {};
    // When the engine returns another size, the picture is stretched to exactly deviceSize,
    // ignoring aspect. For example, a 36x30 result for a 36x36 request becomes 36x36.
    if (source.size() != deviceSize) {
        source = source.scaled(deviceSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // With ratio 1, fillShape draws the source pixel for pixel over its whole canvas. The caller's
    // ratio is applied only afterwards, as a marking: at ratio 2, 36 px shows as 18 logical px.
    source.setDevicePixelRatio(1.0);
    QPixmap tinted = fillShape(source, color);
    tinted.setDevicePixelRatio(ratio);
    return tinted;
}
