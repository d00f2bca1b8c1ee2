#pragma once

#include "ui/center/toolStrip/PaintedToolButton.h"

// What one button of the segmentation tool palette shows and reports.
struct SegmentationToolButtonData {
    QString id;       // the tool id a click reports
    QString iconFile; // icon file name, looked up among the resource folders
    QString titleKey; // language key of the tooltip
};

// A painted tool button of the segmentation tool palette: 30 x 30 px with a 17 px icon, or
// 34 x 34 px with a 19 px icon when its parent is a palette in panel mode.
class SegmentationToolButton : public PaintedToolButton {
    Q_OBJECT

public:
    SegmentationToolButton(const SegmentationToolButtonData& data, QWidget* parent);
    ~SegmentationToolButton() override;
};
