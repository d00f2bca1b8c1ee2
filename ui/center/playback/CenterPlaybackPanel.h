#pragma once

#include <QWidget>

#include <functional>

class PlaybackIconButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSlider;
class QTimer;

// The cine bar under the viewing area, shared by both view modes: play/pause, the bound
// cell's frame as current / total with a frame slider, and a frames-per-second box. It
// shows what its owner pushes and reports user actions through three callbacks.
class CenterPlaybackPanel : public QWidget {
    Q_OBJECT

public:
    using PlaybackToggledCallback = std::function<void(bool playing, int fps)>;
    using FrameIndexChangedCallback = std::function<void(int frameIndex)>;
    using FpsChangedCallback = std::function<void(int fps)>;

    explicit CenterPlaybackPanel(QWidget* parent = nullptr);
    ~CenterPlaybackPanel() override;

    void updateFrameState(int currentIndex, int frameCount);
    void updatePlaying(bool playing);
    void updatePlaybackToggledCallback(PlaybackToggledCallback callback);
    void updateFrameIndexChangedCallback(FrameIndexChangedCallback callback);
    void updateFpsChangedCallback(FpsChangedCallback callback);

private:
    void togglePlaying();
    void commitFpsInput(bool useDefaultWhenEmpty);
    void stepFps(int delta);
    void notifyFpsChanged() const;
    void scheduleFpsInputCommit();
    void updateFpsText() const;
    void updatePlayButtonState() const;
    void addActionButtons(QHBoxLayout* layout);
    void addProgressControls(QHBoxLayout* layout);
    void addFpsControls(QHBoxLayout* layout);
    void commitOnReturn();

    bool playing = false;
    int fps = 50;
    int minimumFps = 1;
    int maximumFps = 90;
    PlaybackIconButton* playButton = nullptr;
    QLabel* frameLabel = nullptr;
    QSlider* frameSlider = nullptr;
    QLineEdit* fpsEdit = nullptr;
    QTimer* fpsCommitTimer = nullptr;
    PlaybackToggledCallback playbackToggledCallback;
    FrameIndexChangedCallback frameIndexChangedCallback;
    FpsChangedCallback fpsChangedCallback;
};
