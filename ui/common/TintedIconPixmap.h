#pragma once

#include <QPixmap>

class QColor;
class QSize;
class QString;

// The SVG icon of that file name (looked up among the resource folders) drawn at the size and
// filled with one colour in its shape; a null picture when the icon is missing.
QPixmap tintedIconPixmap(const QString& iconFile, const QSize& size, const QColor& color);

// The icon file at that full path drawn at exactly deviceSize pixels, filled with one colour in
// its shape and marked with the device pixel ratio; a null picture for an empty path or an
// icon that gives no picture.
QPixmap tintedIconPixmapAtDeviceSize(const QString& iconPath, const QSize& deviceSize, const QColor& color,
                                     qreal ratio);
