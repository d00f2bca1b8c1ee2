#include "ui/common/DisplaySetDrag.h"

#include <QMimeData>

namespace ui {

QString displaySetSeriesIdFromMime(const QMimeData* mimeData)
{
    if (!mimeData) return {};
    const QString format = QString::fromLatin1(kDisplaySetMimeType);
    if (!mimeData->hasFormat(format)) return {};
    return QString::fromUtf8(mimeData->data(format)).trimmed();
}

} // namespace ui
