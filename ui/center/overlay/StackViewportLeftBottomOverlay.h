/*
 * Declares the bottom-left overlay, which keeps its last record and the four labels that
 * `applyData` fills from it.
 */
#pragma once

#include "ui/center/overlay/StackViewportOverlayData.h"
#include "ui/center/overlay/StackViewportTextOverlay.h"

// Bottom-left corner: window width and level, zoom, image size, pixel spacing.
class StackViewportLeftBottomOverlay : public StackViewportTextOverlay {
    Q_OBJECT

public:
    explicit StackViewportLeftBottomOverlay(QWidget* parent = nullptr);
    ~StackViewportLeftBottomOverlay() override;

    void update(const StackViewportLeftBottomOverlayData& record);
    void applyData() override;

private:
    // The last record passed to `update`, kept so that `applyData` can redraw without a new
    // record.
    StackViewportLeftBottomOverlayData data;
    QLabel* windowLabel = nullptr;
    QLabel* zoomLabel = nullptr;
    QLabel* sizeLabel = nullptr;
    QLabel* spacingLabel = nullptr;
};
