/*
 * Reuses the tool strip's brush preview and reads its tooltip from the language service each time
 * refreshTexts runs.
 */
#include "ui/center/segmentationPalette/BrushSizePreviewWidget.h"

#include "services/language/LanguageService.h"

BrushSizePreviewWidget::BrushSizePreviewWidget(QWidget* parent) : BrushSizePreview(parent) {}

BrushSizePreviewWidget::~BrushSizePreviewWidget() = default;

void BrushSizePreviewWidget::refreshTexts()
{
    setToolTip(services::LanguageService::instance().text(QStringLiteral("tool.brushSize")));
}
