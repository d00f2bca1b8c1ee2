#pragma once

#include "ui/center/overlay/StackViewportOverlayData.h"
#include "ui/center/overlay/StackViewportTextOverlay.h"

// Top-right corner: modality and series number, description, date and time, image
// position, slice thickness and location. The description is elided to the width the
// cell allows.
class StackViewportRightTopOverlay : public StackViewportTextOverlay {
    Q_OBJECT

public:
    explicit StackViewportRightTopOverlay(QWidget* parent = nullptr);
    ~StackViewportRightTopOverlay() override;

    void update(const StackViewportRightTopOverlayData& record);
    void applyData() override;
    void updateInverted(bool inverted) override;
    void updateMaximumTextWidth(int width);

    QString textPrimaryColor() const;
    QString accentColor() const;
    QString buildSummaryText() const;
    QString elidedTextForCurrentWidth(const QString& text) const;
    QString buildImageIndexText() const;
    QString buildThicknessLocationText() const;

private:
    StackViewportRightTopOverlayData data;
    int maximumTextWidth = 0;
    // The last elision, kept because the record is handed over on every cine frame while
    // the description and the width seldom change.
    mutable QString elidedSource;
    mutable QString elidedResult;
    mutable int elidedWidth = -1;
    QLabel* summaryLabel = nullptr;
    QLabel* descriptionLabel = nullptr;
    QLabel* dateTimeLabel = nullptr;
    QLabel* imageLabel = nullptr;
    QLabel* thicknessLocationLabel = nullptr;
};
