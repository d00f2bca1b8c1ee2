/*
 * Turns a cursor descriptor into SVG text in one colour and renders it to a pixmap cursor whose
 * hot spot is the descriptor's mouse point. Rendered cursors are cached for the life of the
 * process under name, pointer flag and colour. Names without a descriptor, and SVG that does not
 * render, are not cached and are tried again on each call.
 */
#include "render/tools/cursors/SVGCursor.h"

#include "render/tools/cursors/SVGCursorDescriptor.h"

#include <QHash>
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
        // Maps the larger viewBox side onto iconSize, and the 1 keeps a zero viewBox from dividing
        // by zero: iconSize 16 with a 26 x 26 viewBox gives 0.615385.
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
    // Cursors are asked for on every pointer move: each is drawn once, and handing out the same
    // pixmap lets the window system reuse its cursor.
    static QHash<QString, QCursor> drawn;
    // The key uses the full rgba value, so colours that differ only in alpha are cached apart even
    // though the SVG is written without alpha.
    const QString key = QStringLiteral("%1|%2|%3").arg(name).arg(withPointer ? 1 : 0).arg(color.rgba());
    if (const auto it = drawn.constFind(key); it != drawn.constEnd()) return *it;
    const auto descriptor = getDefinedSVGCursorDescriptor(name);
    if (!descriptor) return std::nullopt;
    QSvgRenderer renderer(buildSVGCursorText(*descriptor, withPointer, color).toUtf8());
    if (!renderer.isValid()) return std::nullopt;
    QSize size = renderer.defaultSize();
    // A negative default size falls back to an iconSize square.
    if (size.width() < 0 || size.height() < 0) size = QSize(descriptor->iconSize, descriptor->iconSize);
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    {
        // The painter lives in its own scope so it has finished with the pixmap before the cursor
        // is made from it.
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    const QCursor cursor(pixmap, descriptor->mousePoint[0], descriptor->mousePoint[1]);
    drawn.insert(key, cursor);
    return cursor;
}

} // namespace render::tools::cursors
