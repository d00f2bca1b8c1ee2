#pragma once

#include "ui/center/overlay/StackViewportOverlayData.h"
#include "ui/center/overlay/StackViewportTextOverlay.h"

#include <optional>

// One line of patient-direction letters at an edge of the viewport.
class StackViewportOrientationOverlay : public StackViewportTextOverlay {
    Q_OBJECT

public:
    ~StackViewportOrientationOverlay() override;

    void applyData() override;

protected:
    StackViewportOrientationOverlay(Qt::Alignment labelAlignment, QWidget* parent);

    std::optional<QString> label;

private:
    QLabel* letterLabel = nullptr;
};

// The letters of the screen's upward direction, at the top centre.
class StackViewportTopOrientationOverlay : public StackViewportOrientationOverlay {
    Q_OBJECT

public:
    explicit StackViewportTopOrientationOverlay(QWidget* parent = nullptr);
    ~StackViewportTopOrientationOverlay() override;

    void update(const StackViewportTopOrientationOverlayData& record);
};

// The letters of the screen's leftward direction, at the left middle.
class StackViewportLeftOrientationOverlay : public StackViewportOrientationOverlay {
    Q_OBJECT

public:
    explicit StackViewportLeftOrientationOverlay(QWidget* parent = nullptr);
    ~StackViewportLeftOrientationOverlay() override;

    void update(const StackViewportLeftOrientationOverlayData& record);
};
