/*
 * Builds the centre tool strip from two fixed tables of tool data: the measurement buttons, a
 * separator, the segmentation buttons, then a hidden brush size section with a preview, a slider
 * and a number label. Each button click and each slider change goes to whichever callback the
 * owner has set at that moment; nothing is selected here. The owner then calls
 * updateActiveToolSelection, which highlights the matching button and shows the brush size section
 * only for the four brush and eraser ids. The strip starts hidden and appears once updateMode gets
 * a non-zero mode, and refreshTexts re-reads every tooltip after a language change.
 */
#include "ui/center/toolStrip/CenterToolPanel.h"

#include "services/language/LanguageService.h"
#include "ui/center/toolStrip/BrushSizeControls.h"
#include "ui/center/toolStrip/CenterToolButton.h"
#include "ui/center/toolStrip/ToolButtonLook.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

namespace {

// The order here is the top-to-bottom order of the buttons; each id is what a click reports and
// what updateActiveToolSelection compares against.
const CenterToolButtonData kMeasurementTools[] = {
    {QStringLiteral("length"), QStringLiteral("standalone_tool_length.svg"), QStringLiteral("tool.length")},
    {QStringLiteral("angle"), QStringLiteral("standalone_tool_angle.svg"), QStringLiteral("tool.angle")},
    {QStringLiteral("bidirectional"), QStringLiteral("tool_bidirectional.svg"), QStringLiteral("tool.bidirectional")},
    {QStringLiteral("elliptical"), QStringLiteral("standalone_tool_elliptical.svg"),
     QStringLiteral("tool.elliptical")},
    {QStringLiteral("rectangle"), QStringLiteral("standalone_tool_rectangle.svg"), QStringLiteral("tool.rectangle")},
    {QStringLiteral("circle"), QStringLiteral("standalone_tool_circle.svg"), QStringLiteral("tool.circle")},
    {QStringLiteral("spline-roi"), QStringLiteral("standalone_tool_spline_roi.svg"), QStringLiteral("tool.contour")},
    {QStringLiteral("arrow"), QStringLiteral("tool_arrow.svg"), QStringLiteral("tool.arrowAnnotation")},
};

// All four ids also appear in isBrushTool, so selecting any of them reveals the brush size
// section.
const CenterToolButtonData kSegmentationTools[] = {
    {QStringLiteral("brush"), QStringLiteral("standalone_tool_brush.svg"), QStringLiteral("tool.planarBrush")},
    {QStringLiteral("sphere-brush"), QStringLiteral("standalone_tool_sphere_brush.svg"),
     QStringLiteral("tool.sphereBrush")},
    {QStringLiteral("eraser"), QStringLiteral("standalone_tool_eraser.svg"), QStringLiteral("tool.planarEraser")},
    {QStringLiteral("sphere-eraser"), QStringLiteral("standalone_tool_sphere_eraser.svg"),
     QStringLiteral("tool.sphereEraser")},
};

const QString kBrushSizeKey = QStringLiteral("tool.brushSize");

// The comparison is exact and case-sensitive; any other id, including an empty one, hides the
// brush size section.
bool isBrushTool(const QString& toolId)
{
    return toolId == QLatin1String("brush") || toolId == QLatin1String("eraser") ||
           toolId == QLatin1String("sphere-brush") || toolId == QLatin1String("sphere-eraser");
}

QWidget* makeSeparator(QWidget* parent)
{
    // A 24 x 1 px filled strip, fixed so the layouts cannot stretch it, parented to the given
    // container.
    auto* separator = new QWidget(parent);
    separator->setFixedSize(24, 1);
    separator->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    separator->setAttribute(Qt::WA_StyledBackground);
    separator->setStyleSheet(QStringLiteral("background-color: rgba(122, 135, 148, 0.28);"));
    return separator;
}

} // namespace

CenterToolPanel::CenterToolPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("centerToolPanel"));
    // kWidth is 42; with the 4 px side margins below, 34 px remain for the 32 px buttons and brush
    // section.
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The styled and auto-filled backgrounds are turned off, so the only background is the rounded
    // rectangle drawn in paintEvent.
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    // Stays hidden until updateMode receives a non-zero mode.
    hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 6, 4, 6);
    layout->setSpacing(0);
    addToolListView(layout);
}

CenterToolPanel::~CenterToolPanel() = default;

void CenterToolPanel::addToolListView(QVBoxLayout* layout)
{
    // A null layout leaves the strip empty.
    if (!layout) return;
    auto* container = new QWidget(this);
    container->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* listLayout = new QVBoxLayout(container);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(4);

    addMeasurementToolButtons(listLayout, container);
    listLayout->addSpacing(4);
    listLayout->addWidget(makeSeparator(container), 0, Qt::AlignHCenter);
    listLayout->addSpacing(4);
    addSegmentationToolButtons(listLayout, container);
    // The stretch takes the spare height, so the buttons stay packed at the top.
    listLayout->addStretch(1);

    layout->addWidget(container, 1);
}

void CenterToolPanel::addMeasurementToolButtons(QVBoxLayout* layout, QWidget* container)
{
    if (!layout || !container) return;
    for (const CenterToolButtonData& data : kMeasurementTools) {
        auto* button = new CenterToolButton(data, container);
        // The lambda reads the member callback at click time, so a callback set later still takes
        // effect, and a click made while none is set does nothing.
        button->updateClickedCallback([this](const QString& toolId) {
            if (measurementToolSelectedCallback) measurementToolSelectedCallback(toolId);
        });
        // Kept by id so that updateActiveToolSelection and refreshTexts can reach every button.
        measurementToolButtons.insert(data.id, button);
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
}

void CenterToolPanel::addSegmentationToolButtons(QVBoxLayout* layout, QWidget* container)
{
    if (!layout || !container) return;
    // The whole list, measurement buttons included, is spaced 5 px.
    layout->setSpacing(5);
    for (const CenterToolButtonData& data : kSegmentationTools) {
        auto* button = new CenterToolButton(data, container);
        button->updateClickedCallback([this](const QString& toolId) {
            if (segmentationToolSelectedCallback) segmentationToolSelectedCallback(toolId);
        });
        segmentationToolButtons.insert(data.id, button);
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    // Added after the segmentation buttons, so the size section sits directly below the brush and
    // eraser tools.
    addBrushSizeSection(layout, container);
}

void CenterToolPanel::addBrushSizeSection(QVBoxLayout* layout, QWidget* container)
{
    // Hidden at first; only updateActiveToolSelection with a brush or eraser id shows it.
    brushSizeSection = new QWidget(container);
    brushSizeSection->setFixedWidth(32);
    brushSizeSection->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    brushSizeSection->setStyleSheet(QStringLiteral("background: transparent;"));
    brushSizeSection->hide();
    auto* sectionLayout = new QVBoxLayout(brushSizeSection);
    sectionLayout->setContentsMargins(0, 0, 0, 0);
    sectionLayout->setSpacing(5);

    // The preview and the slider share one tooltip, fetched once here and later refreshed by
    // refreshBrushSizeTooltips.
    const QString tooltip = services::LanguageService::instance().text(kBrushSizeKey);
    sectionLayout->addSpacing(4);
    sectionLayout->addWidget(makeSeparator(brushSizeSection), 0, Qt::AlignHCenter);
    sectionLayout->addSpacing(4);

    brushSizePreview = new BrushSizePreview(brushSizeSection);
    brushSizePreview->setFixedSize(24, 24);
    // The preview and the label start at the default size without calling
    // segmentationBrushSizeChangedCallback, so the owner is not told about this starting size.
    brushSizePreview->updateBrushSize(ui::toolLook::kDefaultBrushSize);
    brushSizePreview->setToolTip(tooltip);
    sectionLayout->addWidget(brushSizePreview, 0, Qt::AlignHCenter);

    brushSizeSlider = new BrushSizeSlider(brushSizeSection);
    // 116 px tall; the slider spreads sizes 1 to 60 over this height, with size 1 at the bottom.
    brushSizeSlider->setFixedSize(32, 116);
    brushSizeSlider->setCursor(Qt::PointingHandCursor);
    brushSizeSlider->setToolTip(tooltip);
    sectionLayout->addWidget(brushSizeSlider, 0, Qt::AlignHCenter);

    brushSizeValueLabel = new QLabel(QString::number(ui::toolLook::kDefaultBrushSize), brushSizeSection);
    brushSizeValueLabel->setFixedSize(32, 18);
    brushSizeValueLabel->setAlignment(Qt::AlignCenter);
    brushSizeValueLabel->setStyleSheet(
        QStringLiteral("color: #D7DCE2; font-size: 10px; font-weight: 600; background: transparent;"));
    sectionLayout->addWidget(brushSizeValueLabel, 0, Qt::AlignHCenter);

    // Wired last, after the preview and the label exist, because applyBrushSize uses both without
    // a null check.
    brushSizeSlider->updateValueChangedCallback([this](int size) { applyBrushSize(size); });
    layout->addWidget(brushSizeSection, 0, Qt::AlignHCenter);
}

void CenterToolPanel::applyBrushSize(int size) const
{
    // The preview clamps to 1..60 on its own; the label and the callback get the size as received.
    brushSizePreview->updateBrushSize(size);
    brushSizeValueLabel->setText(QString::number(size));
    if (segmentationBrushSizeChangedCallback) segmentationBrushSizeChangedCallback(size);
}

void CenterToolPanel::updateMode(CenterToolPanelMode value)
{
    mode = value;
    // The value is only stored and tested against zero: any non-zero mode shows the strip and 0
    // hides it.
    setVisible(mode != 0);
}

void CenterToolPanel::updateMeasurementToolSelectedCallback(ToolSelectedCallback callback)
{
    measurementToolSelectedCallback = std::move(callback);
}

void CenterToolPanel::updateSegmentationToolSelectedCallback(ToolSelectedCallback callback)
{
    segmentationToolSelectedCallback = std::move(callback);
}

void CenterToolPanel::updateSegmentationBrushSizeChangedCallback(BrushSizeChangedCallback callback)
{
    segmentationBrushSizeChangedCallback = std::move(callback);
}

void CenterToolPanel::updateActiveToolSelection(const QString& toolId) const
{
    // Each button compares its own id, so the order of the hashes does not matter; an id that
    // matches no button clears every highlight.
    for (const auto* buttons : {&measurementToolButtons, &segmentationToolButtons}) {
        // updateSelected rebuilds and repaints only the buttons whose state actually changes.
        for (CenterToolButton* button : *buttons) button->updateSelected(button->id() == toolId);
    }
    if (brushSizeSection) brushSizeSection->setVisible(isBrushTool(toolId));
}

void CenterToolPanel::refreshTexts() const
{
    for (const auto* buttons : {&measurementToolButtons, &segmentationToolButtons}) {
        // Each button re-reads its tooltip from its language key.
        for (CenterToolButton* button : *buttons) button->refreshTexts();
    }
    refreshBrushSizeTooltips();
}

void CenterToolPanel::refreshBrushSizeTooltips() const
{
    const QString tooltip = services::LanguageService::instance().text(kBrushSizeKey);
    if (brushSizePreview) brushSizePreview->setToolTip(tooltip);
    if (brushSizeSlider) brushSizeSlider->setToolTip(tooltip);
}

void CenterToolPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1A, 0x1E, 0x21));
    // Fills the strip as a rounded rectangle with 8 px corners, one pixel short of the right and
    // bottom edges.
    painter.drawRoundedRect(QRectF(0, 0, width() - 1, height() - 1), 8, 8);
}
