/*
 * Base widget for the corner text overlays. Subclasses add their line labels through addLine, and
 * the base styles all of them with one colour scheme and font size. After each apply, the base
 * shows or hides the whole overlay.
 */
#include "ui/center/overlay/StackViewportTextOverlay.h"

#include "ui/center/overlay/StackViewportOverlayFormat.h"

#include <QBoxLayout>
#include <QLabel>

StackViewportTextOverlay::StackViewportTextOverlay(int fontPixelSize, QWidget* parent)
    : QWidget(parent), fontPixelSize(fontPixelSize)
{
    // Mouse events pass through to the viewport below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("background: transparent;"));
}

StackViewportTextOverlay::~StackViewportTextOverlay() = default;

QLabel* StackViewportTextOverlay::addLine(QBoxLayout* layout, Qt::TextFormat format, Qt::Alignment labelAlignment,
                                          Qt::Alignment layoutAlignment)
{
    auto* label = new QLabel(this);
    label->setTextFormat(format);
    if (labelAlignment) label->setAlignment(labelAlignment);
    layout->addWidget(label, 0, layoutAlignment);
    // Each line starts hidden; the subclass shows it once it has text.
    label->hide();
    labels.append(label);
    return label;
}

void StackViewportTextOverlay::applyTextStyle()
{
    const QString sheet = ui::center::cornerTextStyle(ui::center::primaryColor(inverted), fontPixelSize);
    // Every label added through addLine gets the same sheet, so a scheme change restyles all of
    // them.
    for (QLabel* label : std::as_const(labels)) label->setStyleSheet(sheet);
}

void StackViewportTextOverlay::updateInverted(bool value)
{
    if (value == inverted) return;
    inverted = value;
    applyTextStyle();
}

void StackViewportTextOverlay::finishApply(bool anyLineShown)
{
    setVisible(anyLineShown);
    // Only a shown overlay is resized; a hidden one keeps its last size.
    if (anyLineShown) adjustSize();
}
