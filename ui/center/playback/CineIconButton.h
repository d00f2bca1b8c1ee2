#pragma once

#include <QWidget>

#include <functional>

// A painted icon button of the in-cell cine bar; clicks on a left-button release inside it.
class CineIconButton : public QWidget {
    Q_OBJECT

public:
    enum Glyph { Play = 0, Pause = 1, StepDown = 2, StepUp = 3, Close = 4 };

    CineIconButton(int glyph, QWidget* parent = nullptr);
    ~CineIconButton() override;

    int glyph = Play;
    bool hovered = false;
    std::function<void()> clickedCallback;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
