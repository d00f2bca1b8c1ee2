/*
 * Shows the bottom-right block: the segmentation label and its clear button on the first row, then
 * the mouse position and value readouts on the two rows below. The three texts and the two readout
 * switches are kept as state, and every setter funnels into refreshContent. refreshContent decides
 * each child's visibility and hides the whole widget when nothing is left to show. Clear clicks
 * and hover changes, the latter caught through an event filter on the button, reach the owner only
 * through the callbacks it installs.
 */
#include "ui/center/overlay/StackViewportSegmentationOverlay.h"

#include "common/utils/ResourcePath.h"
#include "services/language/LanguageService.h"
#include "ui/center/overlay/StackViewportOverlayFormat.h"

#include <QEvent>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QToolButton>

#include <utility>

namespace {

// One style serves all three labels; only the colour and the weight differ between them.
QString readoutStyle(const QString& color, int weight)
{
    return QStringLiteral("QLabel {  color: %1;  font-size: 12px;  font-weight: %2;  background: transparent;  "
                          "border: none;}")
        .arg(color)
        .arg(weight);
}

QLabel* makeReadoutLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(0);
    // Labels start hidden; refreshContent shows only those that have text and whose switch is on.
    label->hide();
    return label;
}

} // namespace

StackViewportSegmentationOverlay::StackViewportSegmentationOverlay(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background: transparent;"));

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(4);
    layout->setVerticalSpacing(2);
    layout->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    // Column 0 takes all the extra width, so the fixed 16-pixel button column stays at the right
    // edge.
    layout->setColumnStretch(0, 1);

    segmentationLabel = makeReadoutLabel(this);
    positionLabel = makeReadoutLabel(this);
    valueLabel = makeReadoutLabel(this);

    clearButton = new QToolButton(this);
    clearButton->setFixedSize(16, 16);
    clearButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    clearButton->setCursor(Qt::PointingHandCursor);
    clearButton->setFocusPolicy(Qt::NoFocus);
    clearButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const QString iconPath = common::utils::resolveIconPath(QStringLiteral("icon_x.svg"));
    // When no icon path is resolved, the button is still placed and clickable, just without an
    // icon.
    if (!iconPath.isEmpty()) clearButton->setIcon(QIcon(iconPath));
    clearButton->setIconSize(QSize(12, 12));
    clearButton->setStyleSheet(QStringLiteral(
        "QToolButton { background: transparent; border: none; border-radius: 4px; padding: 0px; }"
        "QToolButton:hover { background: rgba(141, 152, 168, 0.16); }"
        "QToolButton:pressed { background: rgba(141, 152, 168, 0.24); }"));
    clearButton->hide();

    layout->addWidget(segmentationLabel, 0, 0);
    layout->addWidget(clearButton, 0, 1);
    // The readout rows span both columns, so they line up under the label and the button together.
    layout->addWidget(positionLabel, 1, 0, 1, 2);
    layout->addWidget(valueLabel, 2, 0, 1, 2);

    // The callback is looked up at click time, so one installed later still takes effect. With
    // none set, a click does nothing.
    QObject::connect(clearButton, &QToolButton::clicked, this, [this] {
        if (clearClickedCallback) clearClickedCallback();
    });
    // The filter turns the button's Enter and Leave events into hover changes for the owner.
    clearButton->installEventFilter(this);
    refreshTexts();
    applyTextStyle();
    // Stays hidden until a label or a readout arrives.
    hide();
}

StackViewportSegmentationOverlay::~StackViewportSegmentationOverlay() = default;

void StackViewportSegmentationOverlay::update(const QString& label)
{
    // Trimmed so that a label of only whitespace counts as empty, which hides the label row and
    // the clear button.
    labelText = label.trimmed();
    refreshContent();
}

void StackViewportSegmentationOverlay::updateReadout(const QString& position, const QString& value)
{
    positionText = position.trimmed();
    valueText = value.trimmed();
    refreshContent();
}

void StackViewportSegmentationOverlay::updateReadoutVisibility(bool showPosition, bool showValue)
{
    // Unchanged switches cause no refresh.
    if (showPosition == positionVisible && showValue == valueVisible) return;
    positionVisible = showPosition;
    valueVisible = showValue;
    refreshContent();
}

void StackViewportSegmentationOverlay::updateInverted(bool value)
{
    if (value == inverted) return;
    inverted = value;
    applyTextStyle();
}

void StackViewportSegmentationOverlay::applyTextStyle()
{
    segmentationLabel->setStyleSheet(readoutStyle(ui::center::accentColor(inverted), 500));
    const QString readout = readoutStyle(ui::center::primaryColor(inverted), 400);
    positionLabel->setStyleSheet(readout);
    valueLabel->setStyleSheet(readout);
}

void StackViewportSegmentationOverlay::updateClearClickedCallback(ClearClickedCallback callback)
{
    clearClickedCallback = std::move(callback);
}

void StackViewportSegmentationOverlay::updateClearButtonHoverChangedCallback(ClearButtonHoverChangedCallback callback)
{
    clearButtonHoverChangedCallback = std::move(callback);
}

void StackViewportSegmentationOverlay::updateClearButtonHovered(bool hovered)
{
    // Reports only real changes, so repeated Enter or Leave events, or a refresh that hides the
    // button, notify the owner once.
    if (hovered == clearButtonHovered) return;
    clearButtonHovered = hovered;
    if (clearButtonHoverChangedCallback) clearButtonHoverChangedCallback(hovered);
}

void StackViewportSegmentationOverlay::refreshTexts()
{
    clearButton->setToolTip(
        services::LanguageService::instance().text(QStringLiteral("tool.clearCurrentViewSegmentation")));
}

void StackViewportSegmentationOverlay::refreshContent()
{
    const bool hasLabel = !labelText.isEmpty();
    const bool showPosition = positionVisible && !positionText.isEmpty();
    const bool showValue = valueVisible && !valueText.isEmpty();
    // With nothing to show, the hover is ended before hiding, so the owner never keeps a hovered
    // state for a button that is gone.
    if (!hasLabel && !showPosition && !showValue) {
        updateClearButtonHovered(false);
        hide();
        return;
    }
    segmentationLabel->setText(labelText);
    // Texts are set even on rows that stay hidden, so a readout reappears with its text when its
    // switch comes back on.
    positionLabel->setText(positionText);
    valueLabel->setText(valueText);
    segmentationLabel->setVisible(hasLabel);
    positionLabel->setVisible(showPosition);
    valueLabel->setVisible(showValue);
    // The button goes away with the label, so its hover is ended first.
    if (!hasLabel) updateClearButtonHovered(false);
    clearButton->setVisible(hasLabel);
    show();
    // Shrinks or grows to the rows now shown.
    adjustSize();
}

bool StackViewportSegmentationOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == clearButton) {
        if (event->type() == QEvent::Enter) updateClearButtonHovered(true);
        else if (event->type() == QEvent::Leave) updateClearButtonHovered(false);
    }
    // Events are only observed, never consumed, so the button still handles its own hover and
    // press styling.
    return QWidget::eventFilter(watched, event);
}
