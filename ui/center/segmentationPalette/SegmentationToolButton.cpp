/*
 * Sizes a painted tool button by reading its parent's palette mode property at construction, so
 * the parent must carry that property before the button is made; a later change does not resize
 * it.
 */
#include "ui/center/segmentationPalette/SegmentationToolButton.h"

namespace {

bool parentIsPanelPalette(const QWidget* parent)
{
    return parent && parent->property("segmentationToolPaletteMode").toString() == QLatin1String("panel");
}

} // namespace

SegmentationToolButton::SegmentationToolButton(const SegmentationToolButtonData& data, QWidget* parent)
    : PaintedToolButton(data.id, data.iconFile, data.titleKey, parentIsPanelPalette(parent) ? 34 : 30,
                        parentIsPanelPalette(parent) ? 19 : 17, parent)
{
}

SegmentationToolButton::~SegmentationToolButton() = default;
