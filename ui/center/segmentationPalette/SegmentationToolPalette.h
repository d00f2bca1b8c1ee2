#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

class BrushSizePreviewWidget;
class QBoxLayout;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QSlider;
class SegmentationToolButton;
struct SegmentationToolButtonData;

enum class SegmentationToolPaletteMode : int {
    Floating = 0,
    Panel = 1,
};

// A small rounded box with the four brush and eraser tools and a brush size control. A click
// only reports the tool id; the host confirms it through updateActiveToolSelection. In
// floating mode the host lays it over the viewport grid at its anchor and plays the entrance
// animation (a 180 ms fade-in while it drops 10 px onto the anchor).
class SegmentationToolPalette : public QWidget {
    Q_OBJECT

public:
    using ToolSelectedCallback = std::function<void(const QString& toolId)>;
    using BrushSizeChangedCallback = std::function<void(int size)>;

    static constexpr int kAnimationMs = 180;
    static constexpr int kDropDistance = 10;

    explicit SegmentationToolPalette(QWidget* parent = nullptr);
    SegmentationToolPalette(SegmentationToolPaletteMode mode, QWidget* parent = nullptr);
    ~SegmentationToolPalette() override;

    SegmentationToolPaletteMode paletteMode() const { return mode; }

    void updateActiveToolSelection(const QString& toolId);
    bool containsTool(const QString& toolId) const;
    void refreshToolButtonSelection();
    const QString& activeTool() const { return activeToolId; }

    // Clamps to 1..60 and shows the size; reports it only when notify is set.
    void updateBrushSize(int size, bool notify);
    int currentBrushSize() const { return brushSize; }

    void updateToolSelectedCallback(ToolSelectedCallback callback);
    void updateBrushSizeChangedCallback(BrushSizeChangedCallback callback);
    void refreshTexts();

    void updateAnchorPosition(const QPoint& point);
    QPoint anchor() const { return anchorPosition; }
    void playShowAnimation();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildLayouts();
    void addToolButton(const SegmentationToolButtonData& data);
    void addSeparator();
    void addBrushSizeControl();

    SegmentationToolPaletteMode mode = SegmentationToolPaletteMode::Floating;
    QBoxLayout* outerLayout = nullptr;
    QBoxLayout* toolRowLayout = nullptr;
    QBoxLayout* brushRowLayout = nullptr;
    QGraphicsOpacityEffect* opacityEffect = nullptr;
    QPropertyAnimation* opacityAnimation = nullptr;
    QPropertyAnimation* positionAnimation = nullptr;
    QList<SegmentationToolButton*> toolButtons;
    BrushSizePreviewWidget* brushSizePreview = nullptr;
    QSlider* brushSizeSlider = nullptr;
    QLabel* brushSizeValueLabel = nullptr;
    QPoint anchorPosition;
    QString activeToolId;
    int brushSize = 25;
    ToolSelectedCallback toolSelectedCallback;
    BrushSizeChangedCallback brushSizeChangedCallback;
};
