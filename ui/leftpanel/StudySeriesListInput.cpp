// Pointer handling of the study list: hover feedback, the two-click delete, the eye toggle,
// clicks and dragging a series onto a viewport.
#include "ui/leftpanel/DisplaySetRowDelegate.h"
#include "ui/leftpanel/StudySeriesListWidget.h"
#include "ui/common/DisplaySetDrag.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTreeView>

bool StudySeriesListWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Only events of the tree's viewport are handled here; any other object, or a call before the
    // tree exists, goes to the default filter.
    if (!treeView || watched != treeView->viewport()) return QWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Presses of other buttons fall through untouched.
        if (mouse->button() != Qt::LeftButton) break;
        const QPoint point = mouse->position().toPoint();
        const QModelIndex index = treeView->indexAt(point);
        if (isDisplaySetRow(index)) {
            const QRect rect = treeView->visualRect(index);
            // A press on the eye or delete button is only recorded and consumed, so the tree
            // neither selects the row nor starts its own drag; the action waits for the release.
            if (rowDelegate && rowDelegate->isEyeHit(index, rect, point)) {
                pressedEyeIndex = index;
                return true;
            }
            if (rowDelegate && rowDelegate->isDeleteHit(index, rect, point)) {
                pressedDeleteIndex = index;
                return true;
            }
            // A press elsewhere on a series row may become a drag, and the event still reaches the
            // tree, so selection works as usual.
            dragStartIndex = index;
            dragStartPosition = point;
        } else {
            // A press on a group row or on empty space forgets any earlier press.
            clearPressState();
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) break;
        const QPoint point = mouse->position().toPoint();
        const QModelIndex index = treeView->indexAt(point);
        // The eye toggles only when the release lands on the same row and still over its eye;
        // either way the release is consumed and the press state cleared.
        if (pressedEyeIndex.isValid()) {
            const QModelIndex pressed = pressedEyeIndex;
            const bool hit = index == pressed && rowDelegate &&
                             rowDelegate->isEyeHit(index, treeView->visualRect(index), point);
            clearPressState();
            if (hit) toggleRowHidden(pressed);
            return true;
        }
        // Delete follows the same rule: the release must be over the pressed row's delete button
        // to count as one of the two clicks.
        if (pressedDeleteIndex.isValid()) {
            const QModelIndex pressed = pressedDeleteIndex;
            const bool hit = index == pressed && rowDelegate &&
                             rowDelegate->isDeleteHit(index, treeView->visualRect(index), point);
            clearPressState();
            if (hit) handleDeleteClicked(pressed);
            return true;
        }
        // A plain release ends any pending drag.
        dragStartIndex = QPersistentModelIndex();
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint point = mouse->position().toPoint();
        // Moves without the left button only update hover; with it held, a drag starts once the
        // pointer has travelled the platform's start-drag distance from the press point.
        if (!mouse->buttons().testFlag(Qt::LeftButton)) {
            updateHoverState(point);
        } else if (dragStartIndex.isValid() &&
                   (point - dragStartPosition).manhattanLength() >= QApplication::startDragDistance()) {
            const QModelIndex row = dragStartIndex;
            // The start index is cleared before the drag runs, so one press starts at most one
            // drag.
            dragStartIndex = QPersistentModelIndex();
            startDisplaySetDrag(row);
            return true;
        }
        break;
    }
    case QEvent::Leave:
        // A point outside the viewport yields an invalid index, which clears every hover role;
        // leaving also disarms a pending delete.
        updateHoverState(QPoint(-1, -1));
        disarmDelete();
        break;
    case QEvent::Resize:
        // Resizes only schedule binding of header widgets to the visible group rows.
        scheduleBindVisibleGroupRows();
        break;
    case QEvent::Show:
        // The rows in view when the list is shown (the window's first paint) get their header
        // widgets before that paint; the resize that came just before only scheduled them.
        bindVisibleGroupRows();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void StudySeriesListWidget::clearPressState()
{
    // Resets every press-tracking member; dragStartPosition only matters while dragStartIndex is
    // valid.
    pressedEyeIndex = QPersistentModelIndex();
    pressedDeleteIndex = QPersistentModelIndex();
    dragStartIndex = QPersistentModelIndex();
    dragStartPosition = QPoint(0, 0);
}

void StudySeriesListWidget::toggleRowHidden(const QModelIndex& index)
{
    // Group rows are ignored; HiddenRole is flipped on the series item and the row is repainted.
    if (!itemModel || !isDisplaySetRow(index)) return;
    itemModel->setData(index, !index.data(HiddenRole).toBool(), HiddenRole);
    repaintDisplaySetRow(index);
}

void StudySeriesListWidget::handleDeleteClicked(const QModelIndex& index)
{
    if (!index.isValid()) return;
    // A second click on the armed row disarms it, then hands the callback a copy of the found
    // display set; nothing is reported when no callback is set or the row no longer maps to a
    // display set.
    if (armedDeleteIndex.isValid() && armedDeleteIndex == index) {
        setDeleteArmed(armedDeleteIndex, false);
        armedDeleteIndex = QPersistentModelIndex();
        const services::models::DisplaySet* displaySet = displaySetForIndex(index);
        if (displaySetDeleteClickedCallback && displaySet) {
            const services::models::DisplaySet copy = *displaySet;
            displaySetDeleteClickedCallback(copy);
        }
        return;
    }
    // On a first click, or a click on another row, the previously armed row is disarmed before
    // this one is armed, so at most one row is armed.
    setDeleteArmed(armedDeleteIndex, false);
    armedDeleteIndex = index;
    setDeleteArmed(index, true);
}

void StudySeriesListWidget::updateHoverState(const QPoint& point)
{
    const QModelIndex index = treeView ? treeView->indexAt(point) : QModelIndex();
    const bool seriesRow = isDisplaySetRow(index);
    const QModelIndex rowHover = seriesRow ? index : QModelIndex();
    const QRect rect = seriesRow ? treeView->visualRect(index) : QRect();
    // Eye and delete hover count only when those buttons are shown and the point lies inside them
    // on a series row.
    const QModelIndex eyeHover =
        showEyeButton && rowDelegate && seriesRow && rowDelegate->isEyeHit(index, rect, point) ? index : QModelIndex();
    const QModelIndex deleteHover = showDeleteButton && rowDelegate && seriesRow &&
                                            rowDelegate->isDeleteHit(index, rect, point)
                                        ? index
                                        : QModelIndex();

    // Moving off the armed delete button disarms it, so both clicks must happen without the
    // pointer leaving that button.
    if (armedDeleteIndex.isValid() && QModelIndex(armedDeleteIndex) != deleteHover) disarmDelete();

    // Unchanged hover returns early and skips the model writes and repaints below.
    if (QModelIndex(hoveredRowIndex) == rowHover && QModelIndex(hoveredEyeIndex) == eyeHover &&
        QModelIndex(hoveredDeleteIndex) == deleteHover) {
        return;
    }
    // Old roles are cleared before new ones are set, so a row that stays hovered is written false
    // and then true.
    setRowHovered(hoveredRowIndex, false);
    setEyeHovered(hoveredEyeIndex, false);
    setDeleteHovered(hoveredDeleteIndex, false);
    hoveredRowIndex = rowHover;
    hoveredEyeIndex = eyeHover;
    hoveredDeleteIndex = deleteHover;
    setRowHovered(hoveredRowIndex, true);
    setEyeHovered(hoveredEyeIndex, true);
    setDeleteHovered(hoveredDeleteIndex, true);

    if (!treeView) return;
    // The hand cursor marks the clickable eye and delete buttons.
    if (hoveredEyeIndex.isValid() || hoveredDeleteIndex.isValid()) {
        treeView->viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        treeView->viewport()->unsetCursor();
    }
}

void StudySeriesListWidget::setRowRole(const QModelIndex& index, int role, bool value)
{
    // Invalid indexes and indexes without a model item are skipped, which lets callers pass an
    // empty armed or hovered index without checking it.
    if (!itemModel || !index.isValid() || !itemModel->itemFromIndex(index)) return;
    itemModel->setData(index, value, role);
    repaintDisplaySetRow(index);
}

void StudySeriesListWidget::setDeleteArmed(const QModelIndex& index, bool armed)
{
    setRowRole(index, DeleteArmedRole, armed);
}

void StudySeriesListWidget::setRowHovered(const QModelIndex& index, bool hovered)
{
    setRowRole(index, RowHoveredRole, hovered);
}

void StudySeriesListWidget::setEyeHovered(const QModelIndex& index, bool hovered)
{
    setRowRole(index, EyeHoveredRole, hovered);
}

void StudySeriesListWidget::setDeleteHovered(const QModelIndex& index, bool hovered)
{
    setRowRole(index, DeleteHoveredRole, hovered);
}

void StudySeriesListWidget::disarmDelete()
{
    // With nothing armed, this only resets the already empty index.
    setDeleteArmed(armedDeleteIndex, false);
    armedDeleteIndex = QPersistentModelIndex();
}

void StudySeriesListWidget::startDisplaySetDrag(const QModelIndex& index)
{
    if (!treeView || !rowDelegate || !isDisplaySetRow(index)) return;
    const services::models::DisplaySet* displaySet = displaySetForIndex(index);
    if (!displaySet) return;
    // The payload is the series instance UID, else the first image id, which is the reverse of
    // displaySetKey's order; a display set with neither starts no drag.
    QString payload = displaySet->seriesInstanceUid;
    if (payload.isEmpty() && !displaySet->imageIds.isEmpty()) payload = displaySet->imageIds.first();
    if (payload.isEmpty()) return;

    auto* drag = new QDrag(treeView);
    auto* mime = new QMimeData();
    // The payload is sent both under the display-set MIME type and as plain text.
    mime->setData(QString::fromLatin1(ui::kDisplaySetMimeType), payload.toUtf8());
    mime->setText(payload);
    drag->setMimeData(mime);
    // The row delegate draws the preview pixmap at the row's current width.
    drag->setPixmap(rowDelegate->buildDragPreviewPixmap(index, treeView->visualRect(index).width()));
    drag->setHotSpot(QPoint(20, 20));
    // exec runs the drag to its end with copy as the only offered action; the QDrag is parented to
    // the tree view.
    drag->exec(Qt::CopyAction);
}
