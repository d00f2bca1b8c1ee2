/*
 * Declares the bottom-right overlay widget, its two callback types and the state that
 * refreshContent reads to decide which rows, and whether the widget itself, are shown.
 */
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

// Bottom-right corner: the active segmentation's label with a clear button, and the
// mouse readout (position and pixel value) under it.
class StackViewportSegmentationOverlay : public QWidget {
    Q_OBJECT

public:
    using ClearClickedCallback = std::function<void()>;
    using ClearButtonHoverChangedCallback = std::function<void(bool hovered)>;

    explicit StackViewportSegmentationOverlay(QWidget* parent = nullptr);
    ~StackViewportSegmentationOverlay() override;

    // An empty or blank label hides the label row together with the clear button.
    void update(const QString& label);
    void updateReadout(const QString& position, const QString& value);
    // Both switches start on, so readouts show as soon as they have text until the owner turns a
    // switch off.
    void updateReadoutVisibility(bool showPosition, bool showValue);
    void updateInverted(bool inverted);
    void updateClearClickedCallback(ClearClickedCallback callback);
    void updateClearButtonHoverChangedCallback(ClearButtonHoverChangedCallback callback);
    // Also called by the widget itself on the button's Enter and Leave and when the button is
    // hidden.
    void updateClearButtonHovered(bool hovered);
    // Sets the clear button's tooltip from the language service's current text.
    void refreshTexts();
    void refreshContent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTextStyle();

    QString labelText;
    QString positionText;
    QString valueText;
    bool positionVisible = true;
    bool valueVisible = true;
    bool inverted = false;
    // The last hover state reported; it lets the callback fire only on changes.
    bool clearButtonHovered = false;
    ClearClickedCallback clearClickedCallback;
    ClearButtonHoverChangedCallback clearButtonHoverChangedCallback;
    QLabel* segmentationLabel = nullptr;
    QLabel* positionLabel = nullptr;
    QLabel* valueLabel = nullptr;
    QToolButton* clearButton = nullptr;
};
