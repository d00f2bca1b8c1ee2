#pragma once

// Helpers shared by the segmentation tab's widget tests.
#include "services/models/SegmentationListData.h"
#include "tests/ui/RightPanelTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace segmentationtest {

using services::models::SegmentationListData;
using services::models::SegmentationListItem;
using services::models::SegmentListItem;

// A segmentation "seg-<n>" labelled "Segmentation <n>" with segments 1..count named "Organ <i>".
inline SegmentationListItem makeSegmentation(int number, int segmentCount)
{
    SegmentationListItem item;
    item.segmentationId = QStringLiteral("seg-%1").arg(number);
    item.seriesId = QStringLiteral("1.2.3.%1").arg(number);
    item.label = QStringLiteral("Segmentation %1").arg(number);
    for (int i = 1; i <= segmentCount; ++i) {
        SegmentListItem segment;
        segment.segmentationId = item.segmentationId;
        segment.label = QStringLiteral("Organ %1").arg(i);
        segment.segmentIndex = i;
        segment.visible = true;
        item.segments << segment;
    }
    return item;
}

inline SegmentationListData makeList(int segmentationCount, int segmentsEach)
{
    SegmentationListData data;
    for (int n = 1; n <= segmentationCount; ++n) data.segmentations << makeSegmentation(n, segmentsEach);
    return data;
}

// The pointer entering or leaving a widget, as the window system reports it.
inline void enter(QWidget* widget, QPoint point = QPoint(2, 2))
{
    QEnterEvent event(point, point, widget->mapToGlobal(QPointF(point)));
    QApplication::sendEvent(widget, &event);
}
inline void leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// A left press and release at a point of the widget, given to its window as the window system
// gives it: Qt finds the widget under the point, as for a real click.
inline void click(QWidget* widget, QPoint point)
{
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, point));
}
inline void click(QWidget* widget)
{
    click(widget, widget->rect().center());
}

// The direct children of a widget with that object name, in layout order when it has a layout.
inline QList<QWidget*> childrenNamed(const QWidget* parent, const QString& name)
{
    QList<QWidget*> found;
    if (QLayout* layout = parent->layout()) {
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* widget = layout->itemAt(i)->widget();
            if (widget && widget->objectName() == name) found << widget;
        }
        return found;
    }
    for (QWidget* widget : parent->findChildren<QWidget*>(name, Qt::FindDirectChildrenOnly)) found << widget;
    return found;
}

// The visible buttons under a widget, by object name.
inline QStringList visibleButtonNames(const QWidget* parent)
{
    QStringList names;
    for (QAbstractButton* button : parent->findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(parent->window())) names << button->objectName();
    }
    names.sort();
    return names;
}

} // namespace segmentationtest
