#pragma once

#include "ui/center/toolStrip/BrushSizeControls.h"

// The preview circle of the palette's brush size; it draws like the tool strip's preview and
// sets its own tooltip.
class BrushSizePreviewWidget : public BrushSizePreview {
    Q_OBJECT

public:
    explicit BrushSizePreviewWidget(QWidget* parent = nullptr);
    ~BrushSizePreviewWidget() override;

    void refreshTexts();
};
