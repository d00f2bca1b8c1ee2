/*
 * Implements a top-bar menu button. The face draws the current entry's icon and caption with a
 * small arrow, and a click on the face reports that entry. A click in the 26 x 30 top-right corner
 * toggles a popup listing the other entries. Picking one makes it current but unselected, hides
 * the popup and reports it through the same handler. Painting, the popup and the update methods
 * share the current entry, its selected flag and the tinted icon. The popup is created on first
 * open and rebuilt whenever the current entry changes.
 */
#include "ui/topbar/TopNavButtonMenu.h"

#include "ui/topbar/TopNavIcon.h"

#include <QColor>
#include <QEasingCurve>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

// Item data role that carries an entry's id; UserRole + 1 keeps it clear of the display and icon
// roles.
constexpr int kEntryIdRole = Qt::UserRole + 1;
// Each popup row is 158 x 32, so the popup height is rows x 32; for example, three alternatives
// give 96 px.
constexpr int kPopupWidth = 158;
constexpr int kPopupRowHeight = 32;

const char* const kPopupStyleSheet =
    "#topNavButtonMenuPopup { background-color: transparent; border: none; }"
    "QListWidget { background-color: #292C34; border: none; outline: none; color: #C9CCD4; }"
    "QListWidget::item { height: 32px; padding-left: 16px; padding-right: 16px; }"
    "QListWidget::item:hover { background-color: #3C404B; }";

} // namespace

TopNavButtonMenu::TopNavButtonMenu(const TopNavButtonMenuData& data, QWidget* parent) : QWidget(parent), menuData(data)
{
    // The face falls back to the first entry when currentButtonId is empty or matches no entry;
    // with no entries, currentButton keeps an empty id.
    bool found = false;
    if (!menuData.currentButtonId.isEmpty()) {
        for (const TopNavButtonData& entry : menuData.buttons) {
            if (entry.id == menuData.currentButtonId) {
                currentButton = entry;
                found = true;
                break;
            }
        }
    }
    if (!found && !menuData.buttons.isEmpty()) currentButton = menuData.buttons.first();

    setFixedSize(52, 50);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_MouseTracking);
    setFocusPolicy(Qt::NoFocus);

    // With duplicate ids, the later entry wins in this hash, but buttonIds and the popup still
    // list both.
    for (const TopNavButtonData& entry : menuData.buttons) buttonsById.insert(entry.id, entry);

    // The animation moves arrowOffset from its present value to 4 px on hover or back to 0,
    // repainting only the drop-down corner each step.
    arrowAnimation = new QVariantAnimation(this);
    arrowAnimation->setDuration(200);
    arrowAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    QObject::connect(arrowAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        arrowOffset = value.toDouble();
        update(dropDownRect());
    });

    updateCurrentButtonVisual();
}

TopNavButtonMenu::~TopNavButtonMenu() = default;

QString TopNavButtonMenu::currentButtonId() const
{
    return currentButton.id;
}

QStringList TopNavButtonMenu::buttonIds() const
{
    QStringList ids;
    for (const TopNavButtonData& entry : menuData.buttons) ids << entry.id;
    return ids;
}

bool TopNavButtonMenu::containsButton(const QString& id) const
{
    return buttonsById.contains(id);
}

bool TopNavButtonMenu::selected() const
{
    return isSelected;
}

double TopNavButtonMenu::arrowOffsetValue() const
{
    return arrowOffset;
}

QFrame* TopNavButtonMenu::popupFrame() const
{
    return popup;
}

QListWidget* TopNavButtonMenu::popupListWidget() const
{
    return popupList;
}

bool TopNavButtonMenu::setCurrentButton(const QString& id, bool selected)
{
    // Rebuilding the popup brings the previous face entry back into the list and takes the new one
    // out.
    const auto found = buttonsById.constFind(id);
    if (found == buttonsById.constEnd()) return false;
    currentButton = found.value();
    isSelected = selected;
    updateCurrentButtonVisual();
    rebuildPopupItems();
    update();
    return true;
}

// Selecting an id also makes it the face. Deselecting clears the selected look only when that id
// is on the face; for any other known id it changes nothing but still returns true.
bool TopNavButtonMenu::updateButtonSelected(const QString& id, bool selected)
{
    if (!buttonsById.contains(id)) return false;
    if (selected) return setCurrentButton(id, true);
    if (id == currentButton.id) {
        isSelected = false;
        updateCurrentButtonVisual();
    }
    return true;
}

void TopNavButtonMenu::setButtonClickedHandler(ClickedHandler handler)
{
    clickedHandler = std::move(handler);
}

QRect TopNavButtonMenu::dropDownRect() const
{
    // At the fixed 52 x 50 size, this is x 26 to 51 and y 0 to 29.
    return QRect(width() - 26, 0, 26, 30);
}

void TopNavButtonMenu::showPopup()
{
    ensurePopup();
    rebuildPopupItems();
    // The popup sits 7 px below the face, left-aligned with it, in global coordinates because it
    // is a top-level popup window.
    popup->move(mapToGlobal(QPoint(0, height() + 7)));
    popup->show();
    popup->raise();
}

void TopNavButtonMenu::hidePopup() const
{
    if (popup) popup->hide();
}

void TopNavButtonMenu::ensurePopup()
{
    if (popup) return;
    // Qt::Popup closes the frame on an outside click, and parenting it to this widget deletes it
    // along with the widget.
    popup = new QFrame(this, Qt::Popup | Qt::FramelessWindowHint);
    popup->setObjectName(QStringLiteral("topNavButtonMenuPopup"));
    popup->setStyleSheet(QString::fromLatin1(kPopupStyleSheet));
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    popupList = new QListWidget(popup);
    popupList->setFocusPolicy(Qt::NoFocus);
    popupList->setMouseTracking(true);
    popupList->setSelectionMode(QAbstractItemView::NoSelection);
    popupList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    popupList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(popupList);
    QObject::connect(popupList, &QListWidget::itemClicked, this,
                     [this](QListWidgetItem* item) { onPopupItemClicked(item); });
}

void TopNavButtonMenu::rebuildPopupItems() const
{
    // Does nothing before the popup exists; showPopup calls ensurePopup first.
    if (!popupList) return;
    popupList->clear();
    // The ratio is floored at 1, so icons are never rendered below their logical size.
    const double ratio = std::max<qreal>(1.0, devicePixelRatioF());
    for (const TopNavButtonData& entry : menuData.buttons) {
        if (entry.id == currentButton.id) continue;
        auto* item = new QListWidgetItem(
            QIcon(ui::topbar::topNavIcon(entry.iconFile, QSize(18, 18), QColor("#C9CCD4"), ratio)), entry.text);
        item->setData(kEntryIdRole, entry.id);
        item->setSizeHint(QSize(kPopupWidth, kPopupRowHeight));
        popupList->addItem(item);
    }
    popupList->setIconSize(QSize(18, 18));
    // The list stays at least one row high; a one-entry menu shows an empty 158 x 32 popup, since
    // its only entry is on the face.
    popupList->setFixedSize(kPopupWidth, kPopupRowHeight * std::max(popupList->count(), 1));
    // The frame copies the list size because the layout has no margins.
    popup->setFixedSize(popupList->size());
}

void TopNavButtonMenu::updateCurrentButtonVisual()
{
    // The icon is dark on the selected cyan fill and light otherwise, matching the caption colour
    // in paintEvent.
    iconPixmap = ui::topbar::topNavIcon(currentButton.iconFile, QSize(20, 20),
                                        QColor(isSelected ? "#292C34" : "#C9CCD4"),
                                        std::max<qreal>(1.0, devicePixelRatioF()));
    update();
}

void TopNavButtonMenu::updateArrowHovered(bool hovered)
{
    // Moves within the same area return here, so the animation does not restart on every mouse
    // move.
    if (isArrowHovered == hovered) return;
    isArrowHovered = hovered;
    arrowAnimation->stop();
    // Starting from the current offset lets a reversal mid-animation continue smoothly instead of
    // jumping.
    arrowAnimation->setStartValue(arrowOffset);
    arrowAnimation->setEndValue(hovered ? 4.0 : 0.0);
    arrowAnimation->start();
}

void TopNavButtonMenu::onPopupItemClicked(QListWidgetItem* item)
{
    if (!item) return;
    const QString id = item->data(kEntryIdRole).toString();
    // The picked entry becomes the face without the selected look; whether it becomes selected is
    // left to the click handler.
    if (!setCurrentButton(id, false)) return;
    popup->hide();
    if (clickedHandler) clickedHandler(currentButton.id, currentButton.type);
}

QPixmap TopNavButtonMenu::tintIcon(const QString& iconPath, const QSize& size, const QColor& color,
                                   double devicePixelRatio)
{
    return ui::topbar::tintIcon(iconPath, size, color, devicePixelRatio);
}

void TopNavButtonMenu::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    // Only a left-button release inside the widget counts, so dragging off the widget cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(position)) {
        // The corner toggles the popup instead of reporting a click; a click anywhere else on the
        // face reports the current entry.
        if (dropDownRect().contains(position)) {
            if (popup && popup->isVisible()) popup->hide();
            else showPopup();
        } else if (clickedHandler) {
            clickedHandler(currentButton.id, currentButton.type);
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void TopNavButtonMenu::mouseMoveEvent(QMouseEvent* event)
{
    updateArrowHovered(dropDownRect().contains(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void TopNavButtonMenu::enterEvent(QEnterEvent* event)
{
    isHovered = true;
    update();
    QWidget::enterEvent(event);
}

void TopNavButtonMenu::leaveEvent(QEvent* event)
{
    isHovered = false;
    // Leaving the widget also retracts the arrow.
    updateArrowHovered(false);
    update();
    QWidget::leaveEvent(event);
}

void TopNavButtonMenu::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);

    const int w = width();
    const int h = height();
    // Selected takes precedence over hovered: a cyan fill when selected, near-black when only
    // hovered, and no fill otherwise.
    if (isSelected || isHovered) {
        painter.setBrush(QColor(isSelected ? "#5ACCE6" : "#0F1115"));
        painter.drawRoundedRect(QRect(0, 0, w, h), 2, 2);
    }

    const QColor foreground(isSelected ? "#292C34" : "#C9CCD4");
    QFont font = this->font();
    font.setPointSize(10);
    font.setWeight(QFont::Normal);
    font.setUnderline(false);
    const int fh = QFontMetrics(font).height();

    int iw = 20;
    int ih = 20;
    if (!iconPixmap.isNull()) {
        const qreal ratio = std::max<qreal>(1.0, iconPixmap.devicePixelRatio());
        // The size is in logical pixels; for example, a 40 x 40 pixmap at ratio 2 draws as 20 x
        // 20. Without an icon, 20 x 20 keeps the caption in place.
        iw = std::max(1, int(std::lround(iconPixmap.width() / ratio)));
        ih = std::max(1, int(std::lround(iconPixmap.height() / ratio)));
    }
    // The icon, a 2 px gap and the caption are centred as one block; with h 50, ih 20 and fh 16,
    // top = (50-16-20-2)/2 = 6.
    const int top = (h - fh - ih - 2) / 2;
    if (!iconPixmap.isNull()) painter.drawPixmap(QRect((w - iw) / 2, top, iw, ih), iconPixmap);

    painter.setFont(font);
    painter.setPen(foreground);
    painter.drawText(QRect(0, top + ih + 2, w, fh), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextHideMnemonic,
                     currentButton.text);

    painter.setPen(Qt::NoPen);
    painter.setBrush(foreground);
    // A downward triangle 8 px wide and 5 px high; arrowOffset slides it down by up to 4 px on
    // hover.
    const QPolygonF arrow{QPointF(w - 12, 10 + arrowOffset), QPointF(w - 4, 10 + arrowOffset),
                          QPointF(w - 8, 15 + arrowOffset)};
    painter.drawPolygon(arrow);
}
