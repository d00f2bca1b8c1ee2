/*
 * Declares the top-left patient overlay, which keeps its last record and the three labels filled
 * from it.
 */
#pragma once

#include "ui/center/overlay/StackViewportOverlayData.h"
#include "ui/center/overlay/StackViewportTextOverlay.h"

// Top-left corner: patient name, patient id, sex and age.
class StackViewportLeftTopOverlay : public StackViewportTextOverlay {
    Q_OBJECT

public:
    explicit StackViewportLeftTopOverlay(QWidget* parent = nullptr);
    ~StackViewportLeftTopOverlay() override;

    void update(const StackViewportLeftTopOverlayData& record);
    void applyData() override;

private:
    StackViewportLeftTopOverlayData data;
    QLabel* nameLabel = nullptr;
    QLabel* idLabel = nullptr;
    QLabel* sexAgeLabel = nullptr;
};
