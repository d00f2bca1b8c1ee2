/*
 * Runs the spinner. A timer owned by the widget advances the angle and asks for a repaint, and
 * paintEvent draws a faint full ring with a bright 105 degree arc starting at that angle.
 */
#include "ui/volume3d/Volume3DLoadingIndicator.h"

#include <QPainter>
#include <QTimer>

Volume3DLoadingIndicator::Volume3DLoadingIndicator(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Clicks pass through to the viewport that the spinner covers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer = new QTimer(this);
    timer->setInterval(kStepMs);
    QObject::connect(timer, &QTimer::timeout, this, [this] {
        // The modulo keeps the angle in 0 to 330 in steps of 30; for example, 330 + 30 wraps to 0.
        angle = (angle + kStepDegrees) % 360;
        update();
    });
    timer->start();
}

Volume3DLoadingIndicator::~Volume3DLoadingIndicator() = default;

void Volume3DLoadingIndicator::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr qreal side = 28.0;
    const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(70, 82, 94, 150), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(square);
    painter.setPen(QPen(QColor(0x20, 0xD7, 0xE5), 3, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arc angles in sixteenths of a degree, counterclockwise from three o'clock.
    painter.drawArc(square, angle * 16, 105 * 16);
}
