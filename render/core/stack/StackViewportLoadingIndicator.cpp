/*
 * Draws a spinning loading ring over its parent and lets mouse events pass through. The timer
 * started in the constructor calls advance every 80 ms. advance turns the angle by 30 degrees,
 * wrapping at 360, and asks for a repaint. paintEvent then draws a faint full ring and an accent
 * arc that starts at that angle.
 */
#include "render/core/stack/StackViewportLoadingIndicator.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QTimer>

namespace render::core {

StackViewportLoadingIndicator::StackViewportLoadingIndicator(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_ = new QTimer(this);
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] { advance(); });
    timer_->start();
}

void StackViewportLoadingIndicator::advance()
{
    angle_ = (angle_ + 30) % 360;
    update();
}

void StackViewportLoadingIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF square(width() / 2.0 - 14.0, height() / 2.0 - 14.0, 28.0, 28.0);

    QPen pen(QColor(70, 82, 94, 150), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Qt measures arc angles in sixteenths of a degree: 5760 is the full circle, and the 1680
    // below is a 105-degree arc that starts at angle_ * 16.
    painter.drawArc(square, 0, 5760);

    pen.setColor(QColor(QStringLiteral("#20D7E5")));
    painter.setPen(pen);
    painter.drawArc(square, angle_ * 16, 1680);
}

} // namespace render::core
