/*
 * Turns an icon file into a one-colour pixmap for the top bar. tintIcon renders the file at
 * device-pixel size and repaints its opaque shape in a single colour. trimTransparentMargins then
 * crops the fully transparent border so that callers centre only the visible shape. topNavIcon
 * chains the two after resolveIconPathOrWarn turns the file name into a path, so a null pixmap
 * from tinting passes through unchanged.
 */
#include "ui/topbar/TopNavIcon.h"

#include "ui/common/IconFiles.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ui::topbar {

QPixmap tintIcon(const QString& iconPath, const QSize& size, const QColor& color, double devicePixelRatio)
{
    if (iconPath.isEmpty()) return {};
    // Rounded to whole device pixels and clamped to at least 1, so a zero size still gives a valid
    // pixmap; 20 x 20 at ratio 1.5 renders 30 x 30.
    const QSize pixelSize(std::max(1, int(std::lround(size.width() * devicePixelRatio))),
                          std::max(1, int(std::lround(size.height() * devicePixelRatio))));
    // Requested at ratio 1.0 because pixelSize already counts device pixels; the real ratio is set
    // on the result at the end.
    const QPixmap source = QIcon(iconPath).pixmap(pixelSize, 1.0, QIcon::Normal, QIcon::Off);
    if (source.isNull()) return {};

    QPixmap tinted(pixelSize);
    tinted.fill(Qt::transparent);
    {
        QPainter painter(&tinted);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(0, 0, source);
        // SourceIn keeps the alpha just drawn and replaces its colour, so the fill takes the
        // icon's shape and transparent pixels stay transparent.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(tinted.rect(), color);
    }
    // The pixmap then lays out at logical size: 30 device px at 1.5 is 20 px.
    tinted.setDevicePixelRatio(devicePixelRatio);
    return tinted;
}

QPixmap trimTransparentMargins(const QPixmap& pixmap)
{
    if (pixmap.isNull()) return pixmap;
    // ARGB32 lets each scan line be read as QRgb values for qAlpha.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // The bounds start inverted (left past the right edge, right at -1), so the first opaque pixel
    // sets all four.
    int left = image.width();
    int top = image.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // right still at -1 means no pixel had any alpha.
    if (right < 0) return pixmap;
    // A two-point QRect includes both corners, so opaque columns 3 to 26 give a width of 24.
    QPixmap trimmed = pixmap.copy(QRect(QPoint(left, top), QPoint(right, bottom)));
    trimmed.setDevicePixelRatio(std::max<qreal>(1.0, pixmap.devicePixelRatio()));
    return trimmed;
}

QPixmap topNavIcon(const QString& iconFile, const QSize& size, const QColor& color, double devicePixelRatio)
{
    return trimTransparentMargins(tintIcon(resolveIconPathOrWarn(iconFile), size, color, devicePixelRatio));
}

} // namespace ui::topbar
