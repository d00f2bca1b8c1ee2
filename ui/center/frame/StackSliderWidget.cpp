/*
 * A vertical frame slider that maps frame indices 0..count-1, with the first frame at the top, and
 * is shown or hidden by the frame count. The owner pushes the count and the current index with the
 * slider's signals blocked, so only the user's drags, clicks and keys reach indexChangedCallback.
 * An event filter on the inner slider swaps the application cursor to a closed hand while the
 * handle is pressed. It puts the cursor back on release, deactivation, lost grab or destruction,
 * and overrideCursorActive keeps each override and restore to once per press.
 */
#include "ui/center/frame/StackSliderWidget.h"

#include <QEvent>
#include <QGuiApplication>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

StackSliderWidget::StackSliderWidget(QWidget* parent) : QWidget(parent)
{
    setFixedWidth(15);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("background-color: #191C21;"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 14, 0, 14);
    layout->setSpacing(0);

    slider = new QSlider(Qt::Vertical, this);
    // The slider starts empty and disabled until updateFrameCount gives it frames.
    slider->setRange(0, 0);
    slider->setValue(0);
    slider->setEnabled(false);
    slider->setCursor(Qt::ArrowCursor);
    slider->setInvertedAppearance(true); // first frame at the top
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setStyleSheet(QStringLiteral(
        "QSlider { background: transparent; }"
        "QSlider::groove:vertical { background: #191C21; width: 15px; margin: 0px; border: none; }"
        "QSlider::handle:vertical { background: #3C404B; width: 15px; min-width: 15px; max-width: 15px; "
        "height: 20px; margin: 0px; border: none; }"
        "QSlider::add-page:vertical, QSlider::sub-page:vertical { background: #191C21; border: none; }"));
    layout->addWidget(slider, 1);
    slider->installEventFilter(this);
    // Stays hidden until updateFrameCount reports at least one frame.
    hide();

    // Programmatic changes run under QSignalBlocker, so this lambda fires only for changes the
    // user makes.
    QObject::connect(slider, &QSlider::valueChanged, this, [this](int value) {
        if (indexChangedCallback) indexChangedCallback(value);
    });
}

StackSliderWidget::~StackSliderWidget()
{
    // Pops any override still held so a slider destroyed mid-drag does not leave the closed-hand
    // cursor on the whole application.
    restoreOverrideCursor();
}

void StackSliderWidget::restoreOverrideCursor()
{
    if (!overrideCursorActive) return;
    QGuiApplication::restoreOverrideCursor();
    overrideCursorActive = false;
}

void StackSliderWidget::updateFrameCount(int count)
{
    // Changing the range can move the value and emit valueChanged; the blocker keeps that
    // adjustment from reaching the callback as if the user had moved it.
    const QSignalBlocker blocker(slider);
    if (followsFrameCount) setVisible(count > 0);
    // Zero or negative counts reset to an inert 0..0 slider and drop any cursor override held from
    // a drag.
    if (count < 1) {
        restoreOverrideCursor();
        slider->setRange(0, 0);
        slider->setValue(0);
        slider->setEnabled(false);
        slider->setCursor(Qt::ArrowCursor);
        return;
    }
    // A single frame shows the slider but leaves it disabled with an arrow cursor, since the range
    // 0..0 has nowhere to move.
    const bool enabled = count != 1;
    slider->setEnabled(enabled);
    slider->setCursor(enabled ? Qt::OpenHandCursor : Qt::ArrowCursor);
    slider->setRange(0, count - 1);
    if (slider->value() > slider->maximum()) slider->setValue(slider->maximum());
}

void StackSliderWidget::updateCurrentIndex(int index)
{
    // Out-of-range indices are pinned to the ends; with 10 frames, 12 becomes 9 and -3 becomes 0.
    // An unchanged value returns early.
    index = std::clamp(index, slider->minimum(), slider->maximum());
    if (index == slider->value()) return;
    const QSignalBlocker blocker(slider);
    slider->setValue(index);
}

void StackSliderWidget::updateIndexChangedCallback(IndexChangedCallback callback)
{
    indexChangedCallback = std::move(callback);
}

bool StackSliderWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == slider) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Only an enabled slider takes the override, and the flag stops a second press from
            // stacking another one.
            if (slider->isEnabled() && !overrideCursorActive) {
                QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
                overrideCursorActive = true;
            }
            break;
        case QEvent::MouseButtonRelease:
        // Each of these ends a drag, so the override is dropped and the slider's own hand cursor
        // is restored.
        case QEvent::WindowDeactivate:
        case QEvent::UngrabMouse:
            restoreOverrideCursor();
            slider->setCursor(slider->isEnabled() ? Qt::OpenHandCursor : Qt::ArrowCursor);
            break;
        default:
            break;
        }
    }
    // The filter only watches; it never consumes the event, so the slider still handles every
    // press and move.
    return QWidget::eventFilter(watched, event);
}
