/*
 * Draws and drives one top-bar button from a TopNavButtonData. The data sets the caption width,
 * the state-coloured icon, the cursor and the tooltip, and clicks report id and type through the
 * stored handler. Every state change goes through applyVisualState, which re-tints the icon in the
 * idle, selected or disabled colour and repaints; hover only repaints. Only Primary and Toggle
 * buttons can look selected, and only a Toggle changes its own selection when clicked. Width
 * follows the caption font, so it is recomputed on construction, on new data and on a font change.
 */
#include "ui/topbar/TopNavToolButton.h"

#include "ui/topbar/TopNavIcon.h"

#include <QColor>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Square logical box that the icon is tinted into and centred within.
constexpr int kIconBox = 20;
constexpr int kNominalWidth = 46;
constexpr int kHeight = 50;
// Room left and right of a caption that does not fit the nominal width.
constexpr int kCaptionPadding = 5;

// Action buttons give false here, so updateSelected ignores them and they never paint selected.
bool isSelectableType(TopNavButtonType type)
{
    return type == TopNavButtonType::Primary || type == TopNavButtonType::Toggle;
}

} // namespace

TopNavToolButton::TopNavToolButton(const TopNavButtonData& data, QWidget* parent) : QWidget(parent), buttonData(data)
{
    fitWidthToCaption();
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    applyVisualState();
}

TopNavToolButton::~TopNavToolButton() = default;

QString TopNavToolButton::id() const
{
    return buttonData.id;
}

QString TopNavToolButton::text() const
{
    return buttonData.text;
}

TopNavButtonType TopNavToolButton::type() const
{
    return buttonData.type;
}

TopNavButtonData TopNavToolButton::data() const
{
    return buttonData;
}

bool TopNavToolButton::selected() const
{
    return isSelected;
}

bool TopNavToolButton::buttonEnabled() const
{
    return buttonData.enabled;
}

const QPixmap& TopNavToolButton::icon() const
{
    return iconPixmap;
}

// Unlike updateSelected, this stores the flag for any type; the icon colour and paintsSelected
// still ignore it for Action buttons.
void TopNavToolButton::updateData(const TopNavButtonData& data, bool selected)
{
    buttonData = data;
    isSelected = selected;
    fitWidthToCaption();
    applyVisualState();
}

QFont TopNavToolButton::captionFont() const
{
    QFont font = this->font();
    font.setPointSize(10);
    font.setWeight(QFont::Normal);
    font.setUnderline(false);
    return font;
}

// The nominal 46 px unless the caption needs more than its 42 px: then the button grows so
// the whole caption shows (longer words of some languages), never elided. The caption's exact
// width counts: a rounded one can be a fraction of a pixel short, and painting then elides.
void TopNavToolButton::fitWidthToCaption()
{
    // A 30.2 px caption rounds up to 31, which is at most 42, so the width stays 46; a 50.4 px
    // caption rounds up to 51 and gives 51 + 10 = 61 px.
    const int captionWidth = int(std::ceil(QFontMetricsF(captionFont()).horizontalAdvance(buttonData.text)));
    const int width = captionWidth <= kNominalWidth - 4 ? kNominalWidth : captionWidth + 2 * kCaptionPadding;
    setFixedSize(width, kHeight);
}

void TopNavToolButton::changeEvent(QEvent* event)
{
    // The caption font derives from the widget font, so the width must follow it.
    if (event->type() == QEvent::FontChange) fitWidthToCaption();
    QWidget::changeEvent(event);
}

void TopNavToolButton::updateSelected(bool selected)
{
    // Returns early for Action buttons and for an unchanged flag, which saves a re-tint.
    if (!isSelectableType(buttonData.type) || isSelected == selected) return;
    isSelected = selected;
    applyVisualState();
}

void TopNavToolButton::updateButtonEnabled(bool enabled)
{
    // An unchanged flag skips the re-tint and repaint.
    if (buttonData.enabled == enabled) return;
    buttonData.enabled = enabled;
    applyVisualState();
}

void TopNavToolButton::updateToolTip(const QString& toolTip)
{
    if (buttonData.toolTip == toolTip) return;
    buttonData.toolTip = toolTip;
    setToolTip(toolTip);
}

void TopNavToolButton::setButtonClickedHandler(ClickedHandler handler)
{
    clickedHandler = std::move(handler);
}

void TopNavToolButton::onButtonClicked()
{
    // A disabled button ignores programmatic clicks too, not only mouse ones.
    if (!buttonData.enabled) return;
    // The toggle flips before the handler runs, so a handler that reads selected() sees the new
    // state.
    if (buttonData.type == TopNavButtonType::Toggle) {
        isSelected = !isSelected;
        applyVisualState();
    }
    if (clickedHandler) clickedHandler(buttonData.id, buttonData.type);
}

QPixmap TopNavToolButton::tintIcon(const QString& iconPath, const QSize& size, const QColor& color,
                                   double devicePixelRatio)
{
    return ui::topbar::tintIcon(iconPath, size, color, devicePixelRatio);
}

// Disabled overrides selection, so a selected but disabled button paints plain.
bool TopNavToolButton::paintsSelected() const
{
    return buttonData.enabled && isSelectableType(buttonData.type) && isSelected;
}

void TopNavToolButton::applyVisualState()
{
    QColor color("#D7DCE2");
    if (!buttonData.enabled) color = QColor("#66707A");
    else if (isSelectableType(buttonData.type) && isSelected) color = QColor("#16D4E3");
    // The ratio is clamped to at least 1. Trimming can leave the icon smaller than 20 x 20, which
    // paintEvent centres.
    iconPixmap = ui::topbar::topNavIcon(buttonData.iconFile, QSize(kIconBox, kIconBox), color,
                                        std::max<qreal>(1.0, devicePixelRatioF()));
    setCursor(buttonData.enabled ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
    setToolTip(buttonData.toolTip);
    update();
}

void TopNavToolButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Fires only when the release lands inside the button, so pressing and then dragging off
    // cancels the click.
    if (buttonData.enabled && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        onButtonClicked();
    }
    QWidget::mouseReleaseEvent(event);
}

void TopNavToolButton::enterEvent(QEnterEvent* event)
{
    isHovered = true;
    setCursor(buttonData.enabled ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
    update();
    QWidget::enterEvent(event);
}

void TopNavToolButton::leaveEvent(QEvent* event)
{
    isHovered = false;
    update();
    QWidget::leaveEvent(event);
}

void TopNavToolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);

    const int w = width();
    const int h = height();
    const bool selectedLook = paintsSelected();
    // Selection wins over hover for the background colour; a disabled button under the cursor gets
    // its own shade.
    if (selectedLook || isHovered) {
        const QColor background = selectedLook ? QColor("#1A2025")
                                  : buttonData.enabled ? QColor("#14191E")
                                                       : QColor("#171B20");
        painter.setBrush(background);
        // Inset 1 px at the sides and 3 px at the top and bottom, so a 46 x 50 button gets a 44 x
        // 44 box.
        painter.drawRoundedRect(QRect(1, 3, w - 2, h - 6), 4, 4);
    }

    const QFont font = captionFont();
    const QFontMetrics metrics(font);
    const int fh = metrics.height();
    // Centres the 20 px icon, a 2 px gap and one text line vertically: with h = 50 and fh = 16,
    // top = 6, the icon spans 6 to 26 and the caption starts at 28.
    const int top = (h - fh - 22) / 2;
    const int boxLeft = (w - kIconBox) / 2;

    if (!iconPixmap.isNull()) {
        const qreal ratio = std::max<qreal>(1.0, iconPixmap.devicePixelRatio());
        // The logical size of the trimmed icon, centred in the box: 30 x 24 device px at ratio 1.5
        // is 20 x 16, drawn 2 px lower.
        const int iw = std::max(1, int(std::lround(iconPixmap.width() / ratio)));
        const int ih = std::max(1, int(std::lround(iconPixmap.height() / ratio)));
        painter.drawPixmap(QRect(boxLeft + (kIconBox - iw) / 2, top + (kIconBox - ih) / 2, iw, ih), iconPixmap);
    }

    QColor captionColor("#D7DCE2");
    if (!buttonData.enabled) captionColor = QColor("#66707A");
    else if (selectedLook) captionColor = QColor("#16D4E3");
    painter.setFont(font);
    painter.setPen(captionColor);
    // The width fits the caption, so eliding only ever acts on a font changed after sizing.
    const QString caption = metrics.elidedText(buttonData.text, Qt::ElideRight, w - 4);
    painter.drawText(QRect(0, top + 22, w, fh), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextHideMnemonic, caption);
}
