#pragma once

#include <QWidget>

class QTimer;

// A spinning arc drawn in a 28 px square at the centre of the indicator; it turns 30 degrees
// every 80 ms for as long as the indicator lives.
class Volume3DLoadingIndicator : public QWidget {
    Q_OBJECT

public:
    static constexpr int kStepMs = 80;
    static constexpr int kStepDegrees = 30;

    explicit Volume3DLoadingIndicator(QWidget* parent = nullptr);
    ~Volume3DLoadingIndicator() override;

    int currentAngle() const { return angle; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int angle = 0;
    QTimer* timer = nullptr;
};
