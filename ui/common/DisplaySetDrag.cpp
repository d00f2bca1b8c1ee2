/*
 * Reads a dragged series UID from the display-set MIME format and decides whether a drop event is
 * accepted.
 */
#include "ui/common/DisplaySetDrag.h"

#include <QDropEvent>
#include <QMimeData>

namespace ui {

QString displaySetSeriesIdFromMime(const QMimeData* mimeData)
{
    if (!mimeData) return {};
    const QString format = QString::fromLatin1(kDisplaySetMimeType);
    if (!mimeData->hasFormat(format)) return {};
    // A payload of only whitespace trims to empty, so it counts as carrying no series.
    return QString::fromUtf8(mimeData->data(format)).trimmed();
}

QString acceptDisplaySetDrop(QDropEvent* event)
{
    // A null event returns empty without being accepted or ignored.
    if (!event) return {};
    const QString seriesId = displaySetSeriesIdFromMime(event->mimeData());
    if (seriesId.isEmpty()) {
        event->ignore();
    } else {
        event->acceptProposedAction();
    }
    return seriesId;
}

} // namespace ui
