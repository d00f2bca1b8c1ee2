#include "ui/common/TintedIconPixmap.h"

#include "common/utils/ResourcePath.h"

#include <QColor>
#include <QIcon>
#include <QPainter>

QPixmap tintedIconPixmap(const QString& iconFile, const QSize& size, const QColor& color)
{
    const QString path = common::utils::resolveIconPath(iconFile);
    if (path.isEmpty()) return {};
    const QIcon icon(path);
    if (icon.isNull()) return {};
    const QPixmap source = icon.pixmap(size, QIcon::Normal, QIcon::Off);
    if (source.isNull()) return {};
    QPixmap tinted(source.size());
    tinted.setDevicePixelRatio(source.devicePixelRatio());
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawPixmap(0, 0, source);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), color);
    painter.end();
    return tinted;
}
