/*
 * Builds the style sheets for a thin vertical scroll bar and sets up a scroll area so that the
 * bar's handle is painted only while the bar is in use. installAutoHideScrollBar first makes the
 * handle transparent. After that, each value change or triggered action paints the handle and
 * restarts a single-shot 800 ms timer, and the timer's timeout makes the handle transparent again.
 * Pressing the slider stops the timer and releasing it restarts the timer, so the handle stays
 * visible for as long as it is held. The handle is switched by replacing the bar's own style
 * sheet, which takes precedence over the area's sheet.
 */
#include "ui/rightPanel/AutoHideScrollBar.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QTimer>

namespace rightPanelScrolling {
namespace {

QString scrollBarRules(const QString& handleBackground, const QString& hoverBackground)
{
    // %1 is the handle's resting background and %2 its hover background. The zero-height add-line
    // and sub-line rules remove the arrow buttons.
    return QStringLiteral("QScrollBar:vertical {  background: transparent;  width: 6px;  margin: 0px;}"
                          "QScrollBar::handle:vertical {  background: %1;  border-radius: 2px;  min-height: 32px;}"
                          "QScrollBar::handle:vertical:hover {  background: %2;}"
                          "QScrollBar::handle:vertical:disabled {  background: transparent;}"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {  height: 0px;  "
                          "background: transparent;}"
                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {  background: transparent;}")
        .arg(handleBackground, hoverBackground);
}

// Only the right 65 % of the 6 px column is painted.
QString handleGradient(int alpha)
{
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 transparent, stop:0.34 transparent, "
                          "stop:0.35 rgba(124, 131, 151, %1), stop:1 rgba(124, 131, 151, %1))")
        .arg(alpha);
}

} // namespace

QString autoHideScrollAreaStyleSheet()
{
    return QStringLiteral("QScrollArea {  background: transparent;  border: none;}"
                          "QScrollArea > QWidget > QWidget {  background: transparent;}"
                          "QScrollArea > QWidget {  background: transparent;  border: none;}") +
           scrollBarRules(QStringLiteral("transparent"), handleGradient(140));
}

void setScrollBarHandleVisible(QScrollBar* bar, bool visible)
{
    if (!bar) return;
    // The hover colour stays at alpha 180 even when the handle is hidden, so pointing at the
    // hidden handle reveals it more strongly than scrolling does (130).
    bar->setStyleSheet(
        scrollBarRules(visible ? handleGradient(130) : QStringLiteral("transparent"), handleGradient(180)));
}

void installAutoHideScrollBar(QScrollArea* area)
{
    QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
    if (!bar) return;
    // Parented to the area, so the timer is destroyed with it.
    auto* hideTimer = new QTimer(area);
    hideTimer->setSingleShot(true);
    hideTimer->setInterval(800);
    setScrollBarHandleVisible(bar, false);
    const auto showAndRestart = [bar, hideTimer] {
        setScrollBarHandleVisible(bar, true);
        hideTimer->start();
    };
    // Each connection uses the area as its context, so the lambdas stop firing once the area is
    // gone.
    QObject::connect(hideTimer, &QTimer::timeout, area, [bar] { setScrollBarHandleVisible(bar, false); });
    QObject::connect(bar, &QScrollBar::valueChanged, area, showAndRestart);
    QObject::connect(bar, &QScrollBar::actionTriggered, area, showAndRestart);
    QObject::connect(bar, &QScrollBar::sliderPressed, area, [bar, hideTimer] {
        setScrollBarHandleVisible(bar, true);
        hideTimer->stop();
    });
    QObject::connect(bar, &QScrollBar::sliderReleased, area, [hideTimer] { hideTimer->start(); });
}

} // namespace rightPanelScrolling
