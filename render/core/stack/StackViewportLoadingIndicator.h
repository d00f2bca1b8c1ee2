#pragma once

#include <QWidget>

class QTimer;

namespace render::core {

// Spinner laid over a stack viewport while its current image loads: a faint ring with an
// accent arc that turns by 30 degrees every 80 ms.
class StackViewportLoadingIndicator : public QWidget {
public:
    explicit StackViewportLoadingIndicator(QWidget* parent);

    int angle() const { return angle_; }
    // One animation step; the timer calls it.
    void advance();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int angle_ = 0;
    QTimer* timer_ = nullptr;
};

} // namespace render::core
