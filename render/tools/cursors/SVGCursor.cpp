#include "render/tools/cursors/SVGCursor.h"

#include "render/tools/cursors/SVGCursorDescriptor.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <algorithm>

namespace render::tools::cursors {

QString buildSVGCursorText(const SVGCursorDescriptor& descriptor, bool withPointer, const QColor& color)
{
    QString svg;
    if (withPointer) {
        const int side = descriptor.iconSize + 16;
        const double scale =
            double(descriptor.iconSize) / std::max({descriptor.viewBox[0], descriptor.viewBox[1], 1});
        svg = QStringLiteral(R"svg(<svg data-icon="cursor" role="img" xmlns="http://www.w3.org/2000/svg" )svg"
                             R"svg(width="%1" height="%1" viewBox="0 0 %1 %1">)svg"
                             R"svg(<g stroke-width="%2">%3</g>)svg"
                             R"svg(<g transform="translate(16, 16) scale(%4)">%5</g></svg>)svg")
                  .arg(side)
                  .arg(1)
                  .arg(descriptor.mousePointerContent)
                  .arg(QString::number(scale, 'g', 6))
                  .arg(descriptor.iconContent);
    } else {
        svg = QStringLiteral(R"svg(<svg data-icon="cursor" role="img" xmlns="http://www.w3.org/2000/svg" )svg"
                             R"svg(width="%1" height="%1" viewBox="0 0 %2 %3">%4</svg>)svg")
                  .arg(descriptor.iconSize)
                  .arg(descriptor.viewBox[0])
                  .arg(descriptor.viewBox[1])
                  .arg(descriptor.iconContent);
    }
    // "#rrggbb", lower case, no alpha.
    svg.replace(QStringLiteral("{{color}}"), color.name(QColor::HexRgb));
    return svg;
}

std::optional<QCursor> getDefinedSVGCursor(const QString& name, bool withPointer, const QColor& color)
{
    const auto descriptor = getDefinedSVGCursorDescriptor(name);
    if (!descriptor) return std::nullopt;
    QSvgRenderer renderer(buildSVGCursorText(*descriptor, withPointer, color).toUtf8());
    if (!renderer.isValid()) return std::nullopt;
    QSize size = renderer.defaultSize();
    if (size.width() < 0 || size.height() < 0) size = QSize(descriptor->iconSize, descriptor->iconSize);
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    return QCursor(pixmap, descriptor->mousePoint[0], descriptor->mousePoint[1]);
}

} // namespace render::tools::cursors
