/*
 * Builds a floating bar, fixed at 160 px wide, of three stacked rows (an fps slider, a small
 * pointer and a controls row) and keeps it centred near the bottom of its parent. Play, step and
 * close clicks arrive through CineIconButton callbacks. Fps changes from the step buttons are
 * reported at once, while slider drags are debounced through a 500 ms single-shot timer and
 * flushed on release. The slider row and pointer show only while hovered or dragging, and each
 * visibility change resizes and re-places the widget. The owner pushes play state with
 * updatePlaying, which repaints without calling back.
 */
#include "ui/center/playback/CinePlaybackWidget.h"

#include "ui/center/playback/CineIconButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Distance kept between the bar's bottom edge and its parent's bottom edge by
// updateSliderVisibility.
constexpr int kBottomGap = 32;

// The small downward pointer under the fps slider.
class CineTriangleWidget : public QWidget {
public:
    using QWidget::QWidget;
    ~CineTriangleWidget() override = default;

protected:
    // Fills the whole widget with a triangle whose top edge spans the full width and whose apex
    // sits at the bottom centre, so at 6 x 4 it points down from the slider row to the controls.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.moveTo(0, 0);
        path.lineTo(width(), 0);
        path.lineTo(width() / 2.0, height());
        path.closeSubpath();
        painter.fillPath(path, QColor(0x20, 0x23, 0x2A));
    }
};

} // namespace

CinePlaybackWidget::CinePlaybackWidget(QWidget* parent) : QWidget(parent)
{
    setFixedWidth(160);
    setAttribute(Qt::WA_Hover);
    setStyleSheet(QStringLiteral("background: transparent;"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The timer exists before the rows are built because the slider's valueChanged handler may
    // start it.
    fpsChangeTimer = new QTimer(this);
    fpsChangeTimer->setSingleShot(true);
    fpsChangeTimer->setInterval(500);
    QObject::connect(fpsChangeTimer, &QTimer::timeout, this, [this] { notifyFpsChanged(); });

    // The build order fixes the top-to-bottom order of the rows, and the two calls below need
    // fpsLabel, sliderContainer and triangleRow, so they must follow the builders.
    buildSliderRow();
    buildTriangleRow();
    buildControlsRow();

    updateFpsText();
    updateSliderVisibility();
}

CinePlaybackWidget::~CinePlaybackWidget() = default;

void CinePlaybackWidget::buildSliderRow()
{
    sliderContainer = new QWidget(this);
    sliderContainer->setObjectName(QStringLiteral("cineSliderContainer"));
    sliderContainer->setAttribute(Qt::WA_StyledBackground);
    sliderContainer->setFixedHeight(20);
    sliderContainer->setStyleSheet(
        QStringLiteral("#cineSliderContainer { background-color: #20232A; border-radius: 4px; }"));
    auto* rowLayout = new QHBoxLayout(sliderContainer);
    rowLayout->setContentsMargins(8, 0, 8, 0);
    rowLayout->setSpacing(0);

    fpsSlider = new QSlider(Qt::Horizontal, sliderContainer);
    fpsSlider->setRange(minimumFps, maximumFps);
    // The initial value is set before any connection is made, so it reports nothing.
    fpsSlider->setValue(fps);
    fpsSlider->setSingleStep(1);
    fpsSlider->setPageStep(1);
    fpsSlider->setCursor(Qt::PointingHandCursor);
    fpsSlider->setStyleSheet(QStringLiteral(
        "QSlider { background: transparent; height: 8px; }"
        "QSlider::groove:horizontal { height: 3px; border-radius: 1px; background: #0F1115; }"
        "QSlider::sub-page:horizontal { height: 3px; border-radius: 1px; background: #5ACCE6; }"
        "QSlider::add-page:horizontal { height: 3px; border-radius: 1px; background: #0F1115; }"
        "QSlider::handle:horizontal { width: 8px; height: 8px; margin: -3px 0px; border: 1px solid #20232A; "
        "border-radius: 4px; background: #5ACCE6; }"));
    rowLayout->addWidget(fpsSlider);
    layout()->addWidget(sliderContainer);

    QObject::connect(fpsSlider, &QSlider::sliderPressed, this, [this] {
        sliderDragging = true;
        updateSliderVisibility();
    });
    // Fires for drags, keyboard steps and groove clicks alike; scheduleFpsChanged decides whether
    // to wait or to report now.
    QObject::connect(fpsSlider, &QSlider::valueChanged, this, [this](int value) {
        fps = std::clamp(value, minimumFps, maximumFps);
        updateFpsText();
        scheduleFpsChanged();
    });
    // Releasing cancels any pending debounce and reports the final fps once, so the owner always
    // gets the value the drag ended on.
    QObject::connect(fpsSlider, &QSlider::sliderReleased, this, [this] {
        sliderDragging = false;
        fpsChangeTimer->stop();
        notifyFpsChanged();
        updateSliderVisibility();
    });
}

void CinePlaybackWidget::buildTriangleRow()
{
    triangleRow = new QWidget(this);
    triangleRow->setFixedHeight(4);
    // Mouse events over the pointer row go to the bar beneath it rather than to the row.
    triangleRow->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* rowLayout = new QHBoxLayout(triangleRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    auto* triangle = new CineTriangleWidget(triangleRow);
    triangle->setAttribute(Qt::WA_TransparentForMouseEvents);
    triangle->setFixedSize(6, 4);
    rowLayout->addStretch();
    rowLayout->addWidget(triangle);
    rowLayout->addStretch();
    layout()->addWidget(triangleRow);
}

void CinePlaybackWidget::buildControlsRow()
{
    auto* controls = new QWidget(this);
    controls->setObjectName(QStringLiteral("cineControlsContainer"));
    controls->setAttribute(Qt::WA_StyledBackground);
    controls->setStyleSheet(
        QStringLiteral("#cineControlsContainer { background-color: #292C34; border-radius: 4px; }"));
    auto* rowLayout = new QHBoxLayout(controls);
    rowLayout->setContentsMargins(10, 4, 10, 4);
    rowLayout->setSpacing(12);
    rowLayout->setAlignment(Qt::AlignCenter);

    playButton = new CineIconButton(CineIconButton::Play, controls);
    playButton->setFixedSize(16, 16);
    // Clicks toggle locally and report through playbackToggledCallback; an updatePlaying call from
    // the owner with the same value then returns early.
    playButton->clickedCallback = [this] { togglePlaying(); };
    rowLayout->addWidget(playButton);

    auto* fpsBox = new QWidget(controls);
    fpsBox->setObjectName(QStringLiteral("cineFpsContent"));
    fpsBox->setAttribute(Qt::WA_StyledBackground);
    fpsBox->setFixedHeight(28);
    fpsBox->setStyleSheet(QStringLiteral("#cineFpsContent { background-color: #191C21; border-radius: 3px; }"));
    auto* boxLayout = new QHBoxLayout(fpsBox);
    boxLayout->setContentsMargins(4, 0, 4, 0);
    boxLayout->setSpacing(8);
    boxLayout->setAlignment(Qt::AlignCenter);

    auto* downButton = new CineIconButton(CineIconButton::StepDown, fpsBox);
    downButton->setFixedSize(7, 12);
    downButton->clickedCallback = [this] { stepFps(-1); };
    fpsLabel = new QLabel(fpsBox);
    fpsLabel->setFixedWidth(46);
    fpsLabel->setAlignment(Qt::AlignCenter);
    fpsLabel->setStyleSheet(
        QStringLiteral("QLabel { color: #C9CCD4; font-size: 13px; font-weight: 400; background: transparent; }"));
    auto* upButton = new CineIconButton(CineIconButton::StepUp, fpsBox);
    upButton->setFixedSize(7, 12);
    upButton->clickedCallback = [this] { stepFps(1); };
    boxLayout->addWidget(downButton);
    boxLayout->addWidget(fpsLabel);
    boxLayout->addWidget(upButton);
    rowLayout->addWidget(fpsBox);

    auto* closeButton = new CineIconButton(CineIconButton::Close, controls);
    closeButton->setFixedSize(16, 16);
    closeButton->clickedCallback = [this] { closeClicked(); };
    rowLayout->addWidget(closeButton);

    layout()->addWidget(controls);
}

void CinePlaybackWidget::updatePlaybackToggledCallback(PlaybackToggledCallback callback)
{
    playbackToggledCallback = std::move(callback);
}

void CinePlaybackWidget::updateFpsChangedCallback(FpsChangedCallback callback)
{
    fpsChangedCallback = std::move(callback);
}

void CinePlaybackWidget::updateCloseClickedCallback(CloseClickedCallback callback)
{
    closeClickedCallback = std::move(callback);
}

// The owner pushes state through this method. An unchanged value is ignored, and no callback
// fires, unlike togglePlaying.
void CinePlaybackWidget::updatePlaying(bool value)
{
    if (value == playing) return;
    playing = value;
    updatePlayButtonState();
}

void CinePlaybackWidget::updatePlayButtonState()
{
    const int glyph = playing ? CineIconButton::Pause : CineIconButton::Play;
    // Skips the repaint when the glyph already matches.
    if (playButton->glyph == glyph) return;
    playButton->glyph = glyph;
    playButton->update();
}

void CinePlaybackWidget::togglePlaying()
{
    playing = !playing;
    updatePlayButtonState();
    if (playbackToggledCallback) playbackToggledCallback(playing, fps);
}

// Example: at 90 fps a step of +1 clamps back to 90, which equals fps, so the method returns
// without reporting.
void CinePlaybackWidget::stepFps(int delta)
{
    const int target = std::clamp(fps + delta, minimumFps, maximumFps);
    if (target == fps) return;
    fps = target;
    {
        const QSignalBlocker blocker(fpsSlider);
        fpsSlider->setValue(fps);
    }
    updateFpsText();
    notifyFpsChanged();
}

void CinePlaybackWidget::updateFpsText()
{
    fpsLabel->setText(QStringLiteral("%1 FPS").arg(fps));
}

void CinePlaybackWidget::updateSliderVisibility()
{
    // sliderDragging keeps the slider shown when the pointer leaves in the middle of a drag, until
    // sliderReleased clears it.
    const bool showSlider = hovered || sliderDragging;
    sliderContainer->setVisible(showSlider);
    triangleRow->setVisible(showSlider);
    // adjustSize recomputes the height after the rows hide or show, so the placement below uses
    // the new height.
    adjustSize();
    if (QWidget* owner = parentWidget()) {
        // Example: a 600 px wide parent gives x = (600 - 160) / 2 = 220; a parent narrower than
        // 160 px pins x at 0.
        const int x = std::max(0, (owner->width() - width()) / 2);
        // Keeps the bottom edge kBottomGap above the parent's bottom. A 400 px tall parent and a
        // 56 px tall bar give y = max(344, 32) - 32 = 312. When the parent is shorter than the bar
        // plus the gap, y becomes 0.
        const int y = std::max(owner->height() - height(), kBottomGap) - kBottomGap;
        move(x, y);
    }
}

void CinePlaybackWidget::scheduleFpsChanged()
{
    // While dragging, each value change restarts the 500 ms timer, so the callback fires only
    // after the value has rested that long or on release; outside a drag it fires at once.
    if (sliderDragging && fpsChangeTimer) {
        fpsChangeTimer->start();
        return;
    }
    notifyFpsChanged();
}

void CinePlaybackWidget::notifyFpsChanged()
{
    if (fpsChangedCallback) fpsChangedCallback(fps);
}

// Stops playback on the button without calling playbackToggledCallback; the close callback runs
// before the bar hides.
void CinePlaybackWidget::closeClicked()
{
    playing = false;
    updatePlayButtonState();
    if (closeClickedCallback) closeClickedCallback();
    hide();
}

// Entering shows the slider row above the controls, which grows the bar and moves it up so its
// bottom stays in place.
void CinePlaybackWidget::enterEvent(QEnterEvent* event)
{
    hovered = true;
    updateSliderVisibility();
    QWidget::enterEvent(event);
}

void CinePlaybackWidget::leaveEvent(QEvent* event)
{
    hovered = false;
    updateSliderVisibility();
    QWidget::leaveEvent(event);
}
