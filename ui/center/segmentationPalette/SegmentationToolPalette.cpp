/*
 * Builds the segmentation tool palette: four painted tool buttons, a separator, and a brush size
 * control made of a preview, a slider and a value label. These sit in one row when floating, or in
 * two rows inside a fixed 240 px column in panel mode. Tool clicks and slider moves are forwarded
 * to callbacks set by the owner, and the owner pushes the active tool and brush size back through
 * updateActiveToolSelection and updateBrushSize. The widget paints its own rounded background, and
 * a show animation fades it in while dropping it onto the anchor position.
 */
#include "ui/center/segmentationPalette/SegmentationToolPalette.h"

#include "services/language/LanguageService.h"
#include "ui/center/segmentationPalette/BrushSizePreviewWidget.h"
#include "ui/center/segmentationPalette/SegmentationToolButton.h"
#include "ui/center/toolStrip/ToolButtonLook.h"

#include <QEasingCurve>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <utility>

namespace {

// Array order is the button order, and each id is what toolSelectedCallback receives when that
// button is clicked.
const SegmentationToolButtonData kTools[] = {
    {QStringLiteral("brush"), QStringLiteral("standalone_tool_brush.svg"), QStringLiteral("tool.planarBrush")},
    {QStringLiteral("sphere-brush"), QStringLiteral("standalone_tool_sphere_brush.svg"),
     QStringLiteral("tool.sphereBrush")},
    {QStringLiteral("eraser"), QStringLiteral("standalone_tool_eraser.svg"), QStringLiteral("tool.planarEraser")},
    {QStringLiteral("sphere-eraser"), QStringLiteral("standalone_tool_sphere_eraser.svg"),
     QStringLiteral("tool.sphereEraser")},
};

// Set on the palette before any child is created; SegmentationToolButton reads it from its parent
// to pick its size.
const char* const kModeProperty = "segmentationToolPaletteMode";

const QString kSliderStyle = QStringLiteral(
    "QSlider { background: transparent; }"
    "QSlider::groove:horizontal { height: 3px; border-radius: 1px; background: rgba(122, 135, 148, 0.35); }"
    "QSlider::sub-page:horizontal { height: 3px; border-radius: 1px; background: #16D4E3; }"
    "QSlider::handle:horizontal { width: 12px; height: 12px; margin: -5px 0; border-radius: 6px; "
    "background: #D7DCE2; border: 1px solid rgba(22, 212, 227, 0.72); }");

} // namespace

SegmentationToolPalette::SegmentationToolPalette(QWidget* parent)
    : SegmentationToolPalette(SegmentationToolPaletteMode::Floating, parent)
{
}

SegmentationToolPalette::SegmentationToolPalette(SegmentationToolPaletteMode paletteMode, QWidget* parent)
    : QWidget(parent), mode(paletteMode)
{
    const bool panel = mode == SegmentationToolPaletteMode::Panel;
    setAttribute(Qt::WA_StyledBackground, false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Must come before buildLayouts and addToolButton, because each button reads this property
    // from its parent when it is constructed.
    setProperty(kModeProperty, panel ? QStringLiteral("panel") : QStringLiteral("floating"));
    if (panel) setFixedWidth(240);

    // The show animation fades this opacity effect, while the position animation moves the palette
    // itself through its pos property.
    opacityEffect = new QGraphicsOpacityEffect(this);
    opacityEffect->setOpacity(1.0);
    setGraphicsEffect(opacityEffect);
    opacityAnimation = new QPropertyAnimation(opacityEffect, "opacity", this);
    opacityAnimation->setDuration(kAnimationMs);
    opacityAnimation->setEasingCurve(QEasingCurve::OutCubic);
    positionAnimation = new QPropertyAnimation(this, "pos", this);
    positionAnimation->setDuration(kAnimationMs);
    positionAnimation->setEasingCurve(QEasingCurve::OutBack);

    buildLayouts();
    for (const SegmentationToolButtonData& data : kTools) addToolButton(data);
    addSeparator();
    addBrushSizeControl();
    // Syncs the preview, label and slider to the default size without calling
    // brushSizeChangedCallback; otherwise the slider would sit at its range minimum.
    updateBrushSize(ui::toolLook::kDefaultBrushSize, false);
}

SegmentationToolPalette::~SegmentationToolPalette() = default;

void SegmentationToolPalette::buildLayouts()
{
    // Floating mode uses one row for all three layout roles, so the tools, separator and brush
    // control follow each other left to right.
    if (mode == SegmentationToolPaletteMode::Floating) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(7, 4, 7, 4);
        row->setSpacing(3);
        outerLayout = toolRowLayout = brushRowLayout = row;
        return;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(7, 6, 7, 6);
    column->setSpacing(6);
    outerLayout = column;
    // Each row is a transparent child widget added to the column in call order, so the tools sit
    // above the brush control.
    auto makeRow = [this, column](int spacing) {
        auto* rowWidget = new QWidget(this);
        rowWidget->setStyleSheet(QStringLiteral("background: transparent;"));
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(spacing);
        column->addWidget(rowWidget);
        return row;
    };
    toolRowLayout = makeRow(4);
    brushRowLayout = makeRow(7);
}

void SegmentationToolPalette::addToolButton(const SegmentationToolButtonData& data)
{
    if (!toolRowLayout) return;
    auto* button = new SegmentationToolButton(data, this);
    // The palette's callback is read at click time, so a callback set after construction still
    // receives clicks; while none is set, clicks are dropped.
    button->updateClickedCallback([this](const QString& toolId) {
        if (toolSelectedCallback) toolSelectedCallback(toolId);
    });
    toolButtons.append(button);
    toolRowLayout->addWidget(button, 0, Qt::AlignLeft | Qt::AlignVCenter);
}

void SegmentationToolPalette::addSeparator()
{
    if (!toolRowLayout) return;
    auto* separator = new QFrame(this);
    separator->setFixedSize(1, 22);
    separator->setStyleSheet(QStringLiteral("background-color: rgba(122, 135, 148, 0.28); border: none;"));
    // Floating mode pads the separator by 3 px on both sides, placing it between the tools and the
    // brush control. Panel mode adds a stretch after it so the tool row stays left-aligned.
    if (mode == SegmentationToolPaletteMode::Floating) {
        toolRowLayout->addSpacing(3);
        toolRowLayout->addWidget(separator, 0, Qt::AlignVCenter);
        toolRowLayout->addSpacing(3);
    } else {
        toolRowLayout->addSpacing(4);
        toolRowLayout->addWidget(separator, 0, Qt::AlignVCenter);
        toolRowLayout->addStretch(1);
    }
}

void SegmentationToolPalette::addBrushSizeControl()
{
    if (!brushRowLayout) return;
    const bool panel = mode == SegmentationToolPaletteMode::Panel;

    brushSizePreview = new BrushSizePreviewWidget(this);
    brushSizePreview->setFixedSize(24, 24);
    brushSizePreview->updateBrushSize(ui::toolLook::kDefaultBrushSize);
    brushSizePreview->refreshTexts();
    brushRowLayout->addWidget(brushSizePreview, 0, Qt::AlignVCenter);

    brushSizeSlider = new QSlider(Qt::Horizontal, this);
    brushSizeSlider->setRange(ui::toolLook::kMinimumBrushSize, ui::toolLook::kMaximumBrushSize);
    if (panel) {
        brushSizeSlider->setMinimumWidth(0);
        brushSizeSlider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        brushSizeSlider->setFixedWidth(86);
    }
    brushSizeSlider->setFixedHeight(24);
    brushSizeSlider->setCursor(Qt::PointingHandCursor);
    brushSizeSlider->setToolTip(services::LanguageService::instance().text(QStringLiteral("tool.brushSize")));
    brushSizeSlider->setStyleSheet(kSliderStyle);
    // Moving the slider stores the clamped size and notifies the owner. updateBrushSize leaves the
    // slider alone because its value already matches, unless the clamp changed it.
    QObject::connect(brushSizeSlider, &QSlider::valueChanged, this,
                     [this](int value) { updateBrushSize(value, true); });
    brushRowLayout->addWidget(brushSizeSlider, 1, Qt::AlignVCenter);

    brushSizeValueLabel = new QLabel(this);
    brushSizeValueLabel->setFixedWidth(24);
    brushSizeValueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    brushSizeValueLabel->setStyleSheet(
        QStringLiteral("QLabel {  color: #D7DCE2;  font-size: 10px;  background: transparent;}"));
    // The label goes into outerLayout. In floating mode that ends the single row; in panel mode it
    // sits in the column under the brush row rather than in it.
    outerLayout->addWidget(brushSizeValueLabel, 0, Qt::AlignVCenter);
}

// notify is false when the owner pushes a size and true for slider moves, so a pushed size is
// never echoed back to the owner.
void SegmentationToolPalette::updateBrushSize(int size, bool notify)
{
    // The size goes through clampBrushSize first, and the preview, label, slider and callback all
    // get that clamped value.
    brushSize = ui::toolLook::clampBrushSize(size);
    if (brushSizePreview) brushSizePreview->updateBrushSize(brushSize);
    if (brushSizeValueLabel) brushSizeValueLabel->setText(QString::number(brushSize));
    if (brushSizeSlider && brushSizeSlider->value() != brushSize) {
        // A pushed size must not come back through the slider's notification.
        const QSignalBlocker blocker(brushSizeSlider);
        brushSizeSlider->setValue(brushSize);
    }
    if (notify && brushSizeChangedCallback) brushSizeChangedCallback(brushSize);
}

void SegmentationToolPalette::updateActiveToolSelection(const QString& toolId)
{
    // An id that no button carries clears the selection: after brush is active, pushing an unknown
    // id empties activeToolId and deselects every button. An unchanged id returns without touching
    // the buttons.
    const QString candidate = containsTool(toolId) ? toolId : QString();
    if (candidate == activeToolId) return;
    activeToolId = candidate;
    refreshToolButtonSelection();
}

bool SegmentationToolPalette::containsTool(const QString& toolId) const
{
    for (const SegmentationToolButton* button : toolButtons) {
        if (button->id() == toolId) return true;
    }
    return false;
}

void SegmentationToolPalette::refreshToolButtonSelection()
{
    for (SegmentationToolButton* button : toolButtons) button->updateSelected(button->id() == activeToolId);
}

void SegmentationToolPalette::updateToolSelectedCallback(ToolSelectedCallback callback)
{
    toolSelectedCallback = std::move(callback);
}

void SegmentationToolPalette::updateBrushSizeChangedCallback(BrushSizeChangedCallback callback)
{
    brushSizeChangedCallback = std::move(callback);
}

// Rereads every tooltip from the language service, so call it after the language changes.
void SegmentationToolPalette::refreshTexts()
{
    for (SegmentationToolButton* button : toolButtons) button->refreshTexts();
    if (brushSizePreview) brushSizePreview->refreshTexts();
    if (brushSizeSlider) {
        brushSizeSlider->setToolTip(services::LanguageService::instance().text(QStringLiteral("tool.brushSize")));
    }
}

// Stopping a running drop first keeps it from carrying the palette back toward the old anchor
// after this move.
void SegmentationToolPalette::updateAnchorPosition(const QPoint& point)
{
    anchorPosition = point;
    if (positionAnimation && positionAnimation->state() == QAbstractAnimation::Running) positionAnimation->stop();
    move(point);
}

// Restarts both animations even if one is running: opacity goes from 0 to 1, and position goes
// from kDropDistance above anchorPosition down to it, with the OutBack curve overshooting before
// it settles. updateAnchorPosition must be called first so the drop ends at the current anchor.
void SegmentationToolPalette::playShowAnimation()
{
    if (opacityEffect && opacityAnimation) {
        opacityAnimation->stop();
        // Opacity is zeroed and the palette is moved to the start point before the animations
        // start, so no frame shows it fully visible at its resting place.
        opacityEffect->setOpacity(0.0);
        opacityAnimation->setStartValue(0.0);
        opacityAnimation->setEndValue(1.0);
        opacityAnimation->start();
    }
    if (positionAnimation) {
        positionAnimation->stop();
        const QPoint start(anchorPosition.x(), anchorPosition.y() - kDropDistance);
        move(start);
        positionAnimation->setStartValue(start);
        positionAnimation->setEndValue(anchorPosition);
        positionAnimation->start();
    }
}

void SegmentationToolPalette::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(89, 103, 116, 90), 1));
    painter.setBrush(QColor(19, 24, 29, 232));
    // The rectangle is one pixel smaller than the widget so the 1 px pen stays inside it;
    // WA_StyledBackground is off, so this fill is the palette's only background.
    painter.drawRoundedRect(QRectF(0, 0, width() - 1, height() - 1), 6, 6);
}
