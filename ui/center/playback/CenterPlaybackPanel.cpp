/*
 * A playback bar with three parts: a play/pause button, a frame counter and slider, and an FPS box
 * with step buttons and a typed entry. The panel keeps `playing` and `fps` itself and reports user
 * changes through three callbacks. The owner pushes state back through updateFrameState and
 * updatePlaying, which fire no callbacks. Typed FPS is committed after a pause in typing, when
 * editing finishes, on Return, or before play is toggled, and it is always clamped to [minimumFps,
 * maximumFps].
 */
#include "ui/center/playback/CenterPlaybackPanel.h"

#include "ui/center/playback/PlaybackIconButton.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// Used only when Return commits an empty entry.
constexpr int kDefaultFps = 50;
// The pause after the last keystroke before a typed rate is committed; each keystroke restarts it.
constexpr int kFpsCommitDelayMs = 300;

// Runs an action on Return or Enter in a line edit and swallows the key. The edit's own
// returnPressed fires only for input its validator accepts, which would leave an empty
// or out-of-range entry uncommitted.
class ReturnKeyFilter : public QObject {
public:
    ReturnKeyFilter(std::function<void()> action, QObject* parent) : QObject(parent), action(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                action();
                // Swallowing the key keeps the edit from handling Return itself, so commitOnReturn
                // is the only Return path.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action;
};

} // namespace

CenterPlaybackPanel::CenterPlaybackPanel(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(46);
    setObjectName(QStringLiteral("centerPlaybackPanel"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "#centerPlaybackPanel { background: #1A1E21; border: 1px solid #242A30; border-radius: 6px; }"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(16);

    fpsCommitTimer = new QTimer(this);
    fpsCommitTimer->setSingleShot(true);
    fpsCommitTimer->setInterval(kFpsCommitDelayMs);
    // A timed commit leaves an empty entry alone, since the user may still be typing.
    QObject::connect(fpsCommitTimer, &QTimer::timeout, this, [this] { commitFpsInput(false); });

    addActionButtons(layout);
    addProgressControls(layout);
    addFpsControls(layout);

    // Fills the edit with the starting fps. Frames show "0 / 0" with a disabled slider until the
    // owner sends them.
    updateFpsText();
    updateFrameState(-1, 0);
}

CenterPlaybackPanel::~CenterPlaybackPanel() = default;

void CenterPlaybackPanel::addActionButtons(QHBoxLayout* layout)
{
    if (!layout) return;
    playButton = new PlaybackIconButton(PlaybackIconButton::Play, this);
    layout->addWidget(playButton, 0, Qt::AlignVCenter);
    QObject::connect(playButton, &QToolButton::clicked, this, [this] { togglePlaying(); });
}

void CenterPlaybackPanel::addProgressControls(QHBoxLayout* layout)
{
    if (!layout) return;
    frameLabel = new QLabel(this);
    frameLabel->setFixedWidth(62);
    frameLabel->setAlignment(Qt::AlignCenter);
    frameLabel->setStyleSheet(
        QStringLiteral("QLabel { color: #20D7E5; font-size: 12px; font-weight: 600; background: transparent; }"));
    layout->addWidget(frameLabel, 0, Qt::AlignVCenter);

    frameSlider = new QSlider(Qt::Horizontal, this);
    frameSlider->setCursor(Qt::PointingHandCursor);
    frameSlider->setStyleSheet(QStringLiteral(
        "QSlider { background: transparent; min-height: 20px; }"
        "QSlider::groove:horizontal { height: 3px; border-radius: 1px; background: #3A4148; }"
        "QSlider::sub-page:horizontal { height: 3px; border-radius: 1px; background: #20D7E5; }"
        "QSlider::add-page:horizontal { height: 3px; border-radius: 1px; background: #3A4148; }"
        "QSlider::handle:horizontal { width: 13px; height: 13px; margin: -5px 0px; border: none; "
        "border-radius: 6px; background: #20D7E5; }"));
    layout->addWidget(frameSlider, 1, Qt::AlignVCenter);
    // Fires only for user moves, because updateFrameState blocks the slider's signals while it
    // sets the range and value.
    QObject::connect(frameSlider, &QSlider::valueChanged, this, [this](int value) {
        if (frameIndexChangedCallback) frameIndexChangedCallback(value);
    });
}

void CenterPlaybackPanel::addFpsControls(QHBoxLayout* layout)
{
    if (!layout) return;
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("centerPlaybackFpsContainer"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setFixedHeight(26);
    box->setStyleSheet(
        QStringLiteral("#centerPlaybackFpsContainer { background: #14181C; border-radius: 4px; }"));

    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(7, 0, 7, 0);
    boxLayout->setSpacing(5);
    boxLayout->setAlignment(Qt::AlignCenter);

    auto* downButton = new PlaybackIconButton(PlaybackIconButton::StepDown, box);
    downButton->setFixedSize(20, 20);

    fpsEdit = new QLineEdit(box);
    fpsEdit->setFixedSize(26, 20);
    fpsEdit->setAlignment(Qt::AlignCenter);
    fpsEdit->setFrame(false);
    fpsEdit->setTextMargins(0, 0, 0, 0);
    // Text still in progress can be empty or not yet in range, so the commit paths clamp again.
    fpsEdit->setValidator(new QIntValidator(minimumFps, maximumFps, fpsEdit));
    fpsEdit->setStyleSheet(QStringLiteral(
        "QLineEdit { color: #8D98A8; font-size: 11px; font-weight: 400; background: transparent; border: none; "
        "padding: 0px; selection-background-color: rgba(32, 215, 229, 0.35); }"));

    auto* fpsCaption = new QLabel(QStringLiteral("FPS"), box);
    fpsCaption->setFixedHeight(20);
    fpsCaption->setAlignment(Qt::AlignCenter);
    fpsCaption->setStyleSheet(
        QStringLiteral("QLabel { color: #8D98A8; font-size: 11px; font-weight: 400; background: transparent; }"));

    auto* upButton = new PlaybackIconButton(PlaybackIconButton::StepUp, box);
    upButton->setFixedSize(20, 20);

    for (QWidget* item : {static_cast<QWidget*>(downButton), static_cast<QWidget*>(fpsEdit),
                          static_cast<QWidget*>(fpsCaption), static_cast<QWidget*>(upButton)}) {
        boxLayout->addWidget(item, 0, Qt::AlignVCenter);
    }
    layout->addWidget(box, 0, Qt::AlignVCenter);

    QObject::connect(downButton, &QToolButton::clicked, this, [this] { stepFps(-1); });
    QObject::connect(upButton, &QToolButton::clicked, this, [this] { stepFps(+1); });
    // Only user typing restarts the timer; setText in updateFpsText does not emit textEdited.
    QObject::connect(fpsEdit, &QLineEdit::textEdited, this, [this] { scheduleFpsInputCommit(); });
    // Finishing the edit, for example by losing focus, commits at once and cancels the pending
    // timed commit.
    QObject::connect(fpsEdit, &QLineEdit::editingFinished, this, [this] {
        fpsCommitTimer->stop();
        commitFpsInput(false);
    });
    // The filter is parented to the edit and is deleted with it.
    fpsEdit->installEventFilter(new ReturnKeyFilter([this] { commitOnReturn(); }, fpsEdit));
}

void CenterPlaybackPanel::commitOnReturn()
{
    fpsCommitTimer->stop();
    // Unlike the other paths, Return turns an empty entry into kDefaultFps.
    commitFpsInput(true);
    // If the focus loss then emits editingFinished, that commit finds the same rate and only
    // rewrites the text.
    fpsEdit->clearFocus();
}

void CenterPlaybackPanel::updateFrameState(int currentIndex, int frameCount)
{
    if (currentIndex < 0 || frameCount < 1) {
        frameLabel->setText(QStringLiteral("0 / 0"));
    } else {
        // Shown one-based and capped at the count. For example, index 4 of 10 reads "5 / 10", and
        // index 12 of 10 reads "10 / 10".
        frameLabel->setText(QStringLiteral("%1 / %2").arg(std::min(currentIndex + 1, frameCount)).arg(frameCount));
    }

    // Keeps the programmatic range and value changes from reaching frameIndexChangedCallback.
    const QSignalBlocker blocker(frameSlider);
    if (frameCount < 1) {
        frameSlider->setRange(0, 0);
        frameSlider->setValue(0);
        frameSlider->setEnabled(false);
        frameSlider->setCursor(Qt::ArrowCursor);
        return;
    }
    // A single frame leaves nothing to scrub, so the slider is disabled but still sits at 0.
    const bool enabled = frameCount != 1;
    frameSlider->setEnabled(enabled);
    frameSlider->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    frameSlider->setRange(0, frameCount - 1);
    // The index is clamped into [0, frameCount - 1], so -1 with frames present gives 0.
    frameSlider->setValue(std::max(std::min(currentIndex, frameCount - 1), 0));
}

void CenterPlaybackPanel::updatePlaying(bool value)
{
    // Only a change updates the glyph. No callback fires, since the owner is the one reporting the
    // state.
    if (value == playing) return;
    playing = value;
    updatePlayButtonState();
}

void CenterPlaybackPanel::updatePlaybackToggledCallback(PlaybackToggledCallback callback)
{
    playbackToggledCallback = std::move(callback);
}

void CenterPlaybackPanel::updateFrameIndexChangedCallback(FrameIndexChangedCallback callback)
{
    frameIndexChangedCallback = std::move(callback);
}

void CenterPlaybackPanel::updateFpsChangedCallback(FpsChangedCallback callback)
{
    fpsChangedCallback = std::move(callback);
}

void CenterPlaybackPanel::togglePlaying()
{
    // A pending typed rate is committed first, so the toggled callback carries the rate the edit
    // shows.
    fpsCommitTimer->stop();
    commitFpsInput(false);
    playing = !playing;
    updatePlayButtonState();
    if (playbackToggledCallback) playbackToggledCallback(playing, fps);
}

void CenterPlaybackPanel::commitFpsInput(bool useDefaultWhenEmpty)
{
    const QString text = fpsEdit->text().trimmed();
    int value = 0;
    if (!text.isEmpty()) {
        bool ok = false;
        value = text.toInt(&ok, 10);
        // Unparsable text commits as 0, which the clamp below moves into range.
        if (!ok) value = 0;
    } else if (useDefaultWhenEmpty) {
        value = kDefaultFps;
    } else {
        // An empty entry with no default is left as typed, with no commit and no text rewrite.
        return;
    }
    // For example, a typed value above maximumFps becomes maximumFps, and the edit is rewritten to
    // show it.
    value = std::max(std::min(value, maximumFps), minimumFps);
    // An equal value still rewrites the text, so input such as "050" shows the stored rate again,
    // without a callback.
    if (value == fps) {
        updateFpsText();
        return;
    }
    fps = value;
    updateFpsText();
    notifyFpsChanged();
}

void CenterPlaybackPanel::stepFps(int delta)
{
    // Steps stop at the range ends; a step that changes nothing fires no callback.
    const int target = std::max(std::min(fps + delta, maximumFps), minimumFps);
    if (target == fps) return;
    fps = target;
    updateFpsText();
    notifyFpsChanged();
}

void CenterPlaybackPanel::notifyFpsChanged() const
{
    if (fpsChangedCallback) fpsChangedCallback(fps);
}

void CenterPlaybackPanel::scheduleFpsInputCommit()
{
    fpsCommitTimer->start();
}

void CenterPlaybackPanel::updateFpsText() const
{
    // Blocked so that the rewrite emits nothing from the edit.
    const QSignalBlocker blocker(fpsEdit);
    fpsEdit->setText(QString::number(fps));
}

void CenterPlaybackPanel::updatePlayButtonState() const
{
    const int glyph = playing ? PlaybackIconButton::Pause : PlaybackIconButton::Play;
    // Repaints only when the glyph actually changes.
    if (playButton->glyph == glyph) return;
    playButton->glyph = glyph;
    playButton->update();
}
