#pragma once

#include "ui/common/DisplaySetDrag.h"

#include <QDropEvent>
#include <QEvent>
#include <QMouseEvent>

namespace ui::center::cell {

// What a viewport cell does with the events of the parts it watches: series drags are
// taken or refused and drops handed to the cell, the pointer over the viewport drives the
// readout, a press anywhere reports a click, and a resized host moves the overlays.
// Returns true when the event is consumed.
template <class Cell>
bool handleWatchedEvent(Cell& cell, const QObject* watched, QEvent* event, const QObject* viewport,
                        const QObject* viewportHost)
{
    const bool onViewport = viewport && watched == viewport;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
        ui::acceptDisplaySetDrop(static_cast<QDropEvent*>(event));
        return true;
    case QEvent::Drop:
        cell.handleDropEvent(static_cast<QDropEvent*>(event));
        return true;
    case QEvent::MouseMove:
        if (onViewport) cell.updateMouseReadout(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::Leave:
        if (onViewport) cell.clearMouseReadout();
        break;
    case QEvent::MouseButtonPress:
        cell.notifyViewportClicked();
        break;
    case QEvent::Resize:
        if (watched == viewportHost) cell.updateOverlayPositions();
        break;
    default:
        break;
    }
    return false;
}

} // namespace ui::center::cell
