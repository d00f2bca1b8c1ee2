#include "ui/settings/SettingsSelectPopup.h"

#include <QColor>
#include <QFrame>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QVBoxLayout>

#include <algorithm>

namespace ui::settings {

QFrame* createSelectPopup(QWidget* owner, const QString& objectName, const QString& styleSheet,
                          QListWidget** list)
{
    auto* popup = new QFrame(owner, Qt::Popup | Qt::FramelessWindowHint);
    popup->setObjectName(objectName);
    popup->setStyleSheet(styleSheet);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* listWidget = new QListWidget(popup);
    listWidget->setFocusPolicy(Qt::NoFocus);
    listWidget->setAttribute(Qt::WA_MouseTracking);
    listWidget->setSelectionMode(QAbstractItemView::NoSelection);
    listWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listWidget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(listWidget);
    *list = listWidget;
    return popup;
}

void showSelectPopup(QWidget* owner, QFrame* popup, QListWidget* list, int optionCount)
{
    list->setFixedSize(owner->width(), std::max(32, 32 * optionCount));
    popup->resize(list->size());
    popup->move(owner->mapToGlobal(QPoint(0, owner->height() + 4)));
    popup->show();
    popup->raise();
}

void drawSelectArrow(QPainter& painter, int width, int height, const QColor& color)
{
    QPainterPath arrow;
    arrow.moveTo(width - 18, height / 2.0 - 1);
    arrow.lineTo(width - 14, height / 2.0 + 3);
    arrow.lineTo(width - 10, height / 2.0 - 1);
    QPen pen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arrow);
}

} // namespace ui::settings
