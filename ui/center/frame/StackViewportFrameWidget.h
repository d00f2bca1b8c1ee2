#pragma once

#include <QPainterPath>
#include <QWidget>

// Lies over a cell's viewport and draws the cell border (2 px cyan when selected, 1 px
// dark grey otherwise), painting the corners outside the rounded frame in the page colour.
class StackViewportBorderOverlay : public QWidget {
    Q_OBJECT

public:
    explicit StackViewportBorderOverlay(QWidget* parent = nullptr);
    ~StackViewportBorderOverlay() override;

    void updateSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updatePaths();

    bool selected = false;
    // The border and the corners outside it, for the size and selection they were built
    // for: the overlay is painted again whenever a corner text over the viewport changes.
    QPainterPath borderPath;
    QPainterPath outsidePath;
    QSize pathSize;
    bool pathSelected = false;
};

// The rounded dark frame that every viewport cell puts its viewport in.
class StackViewportFrameWidget : public QWidget {
    Q_OBJECT

public:
    explicit StackViewportFrameWidget(QWidget* parent = nullptr);
    ~StackViewportFrameWidget() override;

    void updateSelected(bool selected);
    void updateBorderOverlayGeometry();
    void raiseBorderOverlay();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool selected = false;
    StackViewportBorderOverlay* borderOverlay = nullptr;
};
