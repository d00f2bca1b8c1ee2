/*
 * Helpers for a custom select drop-down. createSelectPopup builds a frameless popup frame holding
 * one list; a click on the list hides the frame and reports the clicked item's value.
 * addSelectOption adds 32-pixel rows that store their value under a private role, which the click
 * handler reads back. Options therefore need to be added through addSelectOption to carry a value.
 * showSelectPopup sizes the list and frame, then places the frame under its owner. drawSelectArrow
 * paints the chevron on the owner.
 */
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

namespace {

// The role one past Qt::UserRole holds each option's value; addSelectOption writes it and the
// click handler reads it.
constexpr int kSelectValueRole = Qt::UserRole + 1;

// The frame rule is scoped to this popup's object name, so it does not reach other frames. The
// 32-pixel item height matches the size hint and the per-option height used in showSelectPopup.
QString selectPopupStyleSheet(const QString& objectName)
{
    return QStringLiteral("#") + objectName +
           QStringLiteral(
               " {  background-color: #252B33;  border: 1px solid #46505C;  border-radius: 5px;}"
               "QListWidget {  background-color: transparent;  border: none;  outline: none;  color: #D7DCE2;}"
               "QListWidget::item {  height: 32px;  padding-left: 10px;  padding-right: 10px;}"
               "QListWidget::item:hover { background-color: #303742; }");
}

} // namespace

QFrame* createSelectPopup(QWidget* owner, const QString& objectName, QListWidget** list,
                          std::function<void(const QVariant& value)> chosen)
{
    // Qt::Popup makes the frame a top-level window that Qt closes on a click outside it, so the
    // frame is placed in global coordinates.
    auto* popup = new QFrame(owner, Qt::Popup | Qt::FramelessWindowHint);
    popup->setObjectName(objectName);
    popup->setStyleSheet(selectPopupStyleSheet(objectName));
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
    // The owner is the connection context, so the handler is dropped when the owner is destroyed.
    // The popup is hidden before chosen runs, so chosen may reopen or refill it.
    QObject::connect(listWidget, &QListWidget::itemClicked, owner,
                     [popup, chosen = std::move(chosen)](QListWidgetItem* item) {
                         const QVariant value = item->data(kSelectValueRole);
                         popup->hide();
                         chosen(value);
                     });
    *list = listWidget;
    return popup;
}

QListWidgetItem* addSelectOption(QListWidget* list, const QString& text, const QVariant& value, int width)
{
    auto* item = new QListWidgetItem(text, list);
    item->setData(kSelectValueRole, value);
    item->setSizeHint(QSize(width, 32));
    return item;
}

void showSelectPopup(QWidget* owner, QFrame* popup, QListWidget* list, int optionCount)
{
    // The list is 32 pixels per option with a floor of 32: 5 options give 160, and 0 options still
    // give 32. The width follows the owner.
    list->setFixedSize(owner->width(), std::max(32, 32 * optionCount));
    popup->resize(list->size());
    // Places the frame 4 pixels below the owner's bottom-left corner, mapped to global coordinates
    // because the popup is a top-level window.
    popup->move(owner->mapToGlobal(QPoint(0, owner->height() + 4)));
    popup->show();
    popup->raise();
}

void drawSelectArrow(QPainter& painter, int width, int height, const QColor& color)
{
    QPainterPath arrow;
    // Three points form a V 8 pixels wide and 4 pixels tall, centred 14 pixels from the right
    // edge. For a height of 30 the y values are 14, 18 and 14.
    arrow.moveTo(width - 18, height / 2.0 - 1);
    arrow.lineTo(width - 14, height / 2.0 + 3);
    arrow.lineTo(width - 10, height / 2.0 - 1);
    QPen pen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arrow);
}

} // namespace ui::settings
