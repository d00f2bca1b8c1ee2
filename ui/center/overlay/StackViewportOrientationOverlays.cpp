/*
 * Builds the patient-direction letter overlays. The base class makes one label at font size 13
 * with the alignment it is given. The top and left subclasses differ only in that alignment and in
 * the record type their `update` takes. Each `update` copies the label text and redraws through
 * the shared `applyData`.
 */
#include "ui/center/overlay/StackViewportOrientationOverlays.h"

#include "ui/center/overlay/StackViewportOverlayFormat.h"

#include <QHBoxLayout>
#include <QLabel>

StackViewportOrientationOverlay::StackViewportOrientationOverlay(Qt::Alignment labelAlignment, QWidget* parent)
    : StackViewportTextOverlay(13, parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    letterLabel = addLine(layout, Qt::AutoText, labelAlignment);
    applyTextStyle();
    hide();
}

StackViewportOrientationOverlay::~StackViewportOrientationOverlay() = default;

void StackViewportOrientationOverlay::applyData()
{
    // An absent label, or one that is blank after trimming, hides the letters, and `finishApply`
    // is told that nothing is shown.
    finishApply(ui::center::showLine(letterLabel, ui::center::trimmedText(label)));
}

StackViewportTopOrientationOverlay::StackViewportTopOrientationOverlay(QWidget* parent)
    : StackViewportOrientationOverlay(Qt::AlignCenter, parent)
{
}

StackViewportTopOrientationOverlay::~StackViewportTopOrientationOverlay() = default;

void StackViewportTopOrientationOverlay::update(const StackViewportTopOrientationOverlayData& record)
{
    label = record.label;
    applyData();
}

StackViewportLeftOrientationOverlay::StackViewportLeftOrientationOverlay(QWidget* parent)
    : StackViewportOrientationOverlay(Qt::AlignLeft | Qt::AlignVCenter, parent)
{
}

StackViewportLeftOrientationOverlay::~StackViewportLeftOrientationOverlay() = default;

void StackViewportLeftOrientationOverlay::update(const StackViewportLeftOrientationOverlayData& record)
{
    label = record.label;
    applyData();
}
