#pragma once

#include "ui/center/toolStrip/PaintedToolButton.h"

// What one button of the centre tool strip shows and reports.
struct CenterToolButtonData {
    QString id;       // the tool id a click reports
    QString iconFile; // icon file name, looked up among the resource folders
    QString titleKey; // language key of the tooltip
};

// A 32 x 32 px painted tool button of the centre tool strip, with a 17 px icon.
class CenterToolButton : public PaintedToolButton {
    Q_OBJECT

public:
    CenterToolButton(const CenterToolButtonData& data, QWidget* parent);
    ~CenterToolButton() override;
};
