#pragma once

#include <QWidget>

#include <functional>

class CineIconButton;
class QLabel;
class QSlider;
class QTimer;

// Small floating cine bar over a stack cell: play/pause, an fps box with stepping
// buttons, a close button, and an fps slider that shows while the pointer is over the
// bar. It reports play toggles, fps changes and the close click through callbacks.
class CinePlaybackWidget : public QWidget {
    Q_OBJECT

public:
    using PlaybackToggledCallback = std::function<void(bool playing, int fps)>;
    using FpsChangedCallback = std::function<void(int fps)>;
    using CloseClickedCallback = std::function<void()>;

    explicit CinePlaybackWidget(QWidget* parent = nullptr);
    ~CinePlaybackWidget() override;

    void updatePlaybackToggledCallback(PlaybackToggledCallback callback);
    void updateFpsChangedCallback(FpsChangedCallback callback);
    void updateCloseClickedCallback(CloseClickedCallback callback);
    void updatePlaying(bool playing);
    void updatePlayButtonState();
    void togglePlaying();
    void stepFps(int delta);
    void updateFpsText();
    void updateSliderVisibility();
    void scheduleFpsChanged();
    void notifyFpsChanged();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void buildSliderRow();
    void buildTriangleRow();
    void buildControlsRow();
    void closeClicked();

    bool playing = false;
    bool sliderDragging = false;
    bool hovered = false;
    int fps = 50;
    int minimumFps = 1;
    int maximumFps = 90;
    QWidget* sliderContainer = nullptr;
    QSlider* fpsSlider = nullptr;
    QTimer* fpsChangeTimer = nullptr;
    QWidget* triangleRow = nullptr;
    CineIconButton* playButton = nullptr;
    QLabel* fpsLabel = nullptr;
    PlaybackToggledCallback playbackToggledCallback;
    FpsChangedCallback fpsChangedCallback;
    CloseClickedCallback closeClickedCallback;
};
