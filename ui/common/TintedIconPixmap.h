#pragma once

#include <QPixmap>

class QColor;
class QSize;
class QString;

// The SVG icon of that file name (looked up among the resource folders) drawn at the size and
// filled with one colour in its shape; a null picture when the icon is missing.
QPixmap tintedIconPixmap(const QString& iconFile, const QSize& size, const QColor& color);
