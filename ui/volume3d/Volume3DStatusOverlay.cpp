/*
 * Drives a widget's status area through a StatusOverlay of plain pointers owned elsewhere.
 * updateStatus chooses between the spinner, the text and nothing, while repositionStatus and
 * followResize only refit what is already shown. The label is sized to the host's width and
 * centred in it, and the spinner takes the viewport's rectangle. Every call returns early without
 * a host, and updateStatus also returns early without a label or an indicator.
 */
#include "ui/volume3d/Volume3DStatusOverlay.h"

#include "ui/common/FitLabel.h"
#include "ui/volume3d/Volume3DLoadingIndicator.h"

#include <QLabel>
#include <QRect>
#include <QWidget>

#include <algorithm>

namespace ui::volume3d {

namespace {

QRect spinnerRect(const StatusOverlay& overlay)
{
    // rect() is in the widget's own coordinates, which fits an indicator that is a child of that
    // widget.
    return overlay.viewport ? overlay.viewport->rect() : overlay.host->rect();
}

void centreLabel(const StatusOverlay& overlay)
{
    QLabel* label = overlay.label;
    // A long reason wraps inside the window.
    ui::fitLabelToWidth(label, std::min(overlay.host->width() - 48, 640));
    label->move((overlay.host->width() - label->width()) / 2, (overlay.host->height() - label->height()) / 2);
    label->raise();
}

} // namespace

QLabel* createStatusLabel(QWidget* host)
{
    auto* label = new QLabel(host);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(
        QStringLiteral("color: #D7DCE2; background-color: rgba(26, 30, 33, 220);border: 1px solid #303842; "
                       "border-radius: 6px; padding: 7px 12px;"));
    return label;
}

void hideViewportLabels(QWidget* viewport)
{
    if (!viewport) return;
    for (QLabel* label : viewport->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) label->hide();
}

void updateStatus(const StatusOverlay& overlay, const QString& text, bool visible)
{
    if (!overlay.host || !overlay.label || !overlay.indicator) return;
    if (visible && text.isEmpty()) {
        overlay.indicator->setGeometry(spinnerRect(overlay));
        overlay.indicator->show();
        overlay.indicator->raise();
        // The text is cleared so the hidden label holds no stale message while the spinner runs.
        overlay.label->setText(QString());
        overlay.label->hide();
    } else if (visible) {
        overlay.indicator->hide();
        overlay.label->setText(text);
        overlay.label->show();
    } else {
        overlay.indicator->hide();
        overlay.label->setText(text);
        // The text is kept, only hidden.
        overlay.label->hide();
    }
    centreLabel(overlay);
}

void repositionStatus(const StatusOverlay& overlay)
{
    if (!overlay.host) return;
    if (overlay.indicator && !overlay.indicator->isHidden()) {
        overlay.indicator->setGeometry(spinnerRect(overlay));
        overlay.indicator->raise();
    }
    if (overlay.label && !overlay.label->isHidden()) centreLabel(overlay);
}

void followResize(const StatusOverlay& overlay)
{
    if (!overlay.host) return;
    if (overlay.indicator && !overlay.indicator->isHidden()) overlay.indicator->setGeometry(spinnerRect(overlay));
    // Running updateStatus again with the label's own text refits its width to the new host size.
    if (overlay.label && !overlay.label->isHidden()) updateStatus(overlay, overlay.label->text(), true);
}

} // namespace ui::volume3d
