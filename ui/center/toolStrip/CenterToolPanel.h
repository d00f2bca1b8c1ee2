#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>

class BrushSizePreview;
class BrushSizeSlider;
class CenterToolButton;
class QLabel;
class QVBoxLayout;

// 0 hides the tool strip; any other value shows it.
using CenterToolPanelMode = int;

// The narrow vertical tool strip at the right edge of the viewing area: eight measurement
// tools, four segmentation tools and, while a brush or eraser is active, the brush size.
// Clicks and size changes only report; the owner confirms a tool through
// updateActiveToolSelection.
class CenterToolPanel : public QWidget {
    Q_OBJECT

public:
    using ToolSelectedCallback = std::function<void(const QString& toolId)>;
    using BrushSizeChangedCallback = std::function<void(int size)>;

    static constexpr int kWidth = 42;

    explicit CenterToolPanel(QWidget* parent = nullptr);
    ~CenterToolPanel() override;

    void updateMode(CenterToolPanelMode value);
    CenterToolPanelMode currentMode() const { return mode; }

    void updateMeasurementToolSelectedCallback(ToolSelectedCallback callback);
    void updateSegmentationToolSelectedCallback(ToolSelectedCallback callback);
    void updateSegmentationBrushSizeChangedCallback(BrushSizeChangedCallback callback);

    // Highlights the button whose id equals toolId exactly; shows the brush size only for
    // the brush and eraser tools.
    void updateActiveToolSelection(const QString& toolId) const;

    void refreshTexts() const;
    void refreshBrushSizeTooltips() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void addToolListView(QVBoxLayout* layout);
    void addMeasurementToolButtons(QVBoxLayout* layout, QWidget* container);
    void addSegmentationToolButtons(QVBoxLayout* layout, QWidget* container);
    void addBrushSizeSection(QVBoxLayout* layout, QWidget* container);
    void applyBrushSize(int size) const;

    CenterToolPanelMode mode = 0;
    QHash<QString, CenterToolButton*> measurementToolButtons;
    QHash<QString, CenterToolButton*> segmentationToolButtons;
    QWidget* brushSizeSection = nullptr;
    BrushSizePreview* brushSizePreview = nullptr;
    BrushSizeSlider* brushSizeSlider = nullptr;
    QLabel* brushSizeValueLabel = nullptr;
    ToolSelectedCallback measurementToolSelectedCallback;
    ToolSelectedCallback segmentationToolSelectedCallback;
    BrushSizeChangedCallback segmentationBrushSizeChangedCallback;
};
