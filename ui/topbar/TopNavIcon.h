#pragma once

#include <QPixmap>

class QColor;
class QSize;
class QString;

namespace ui::topbar {

// The SVG at iconPath drawn at size x ratio device pixels, keeping its alpha shape and taking
// the single colour; null for an empty path or an unreadable file.
QPixmap tintIcon(const QString& iconPath, const QSize& size, const QColor& color, double devicePixelRatio);

// The pixmap cut to the bounding box of its non-transparent pixels (unchanged when it has none).
QPixmap trimTransparentMargins(const QPixmap& pixmap);

// trim(tint(path of iconFile)); a missing file gives a null pixmap and one warning.
QPixmap topNavIcon(const QString& iconFile, const QSize& size, const QColor& color, double devicePixelRatio);

} // namespace ui::topbar
