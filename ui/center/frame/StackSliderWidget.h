#pragma once

#include <QWidget>

#include <functional>

class QSlider;

// Thin vertical frame slider of a stack cell. The user's changes go out through one
// callback; values pushed in by the owner are silent.
class StackSliderWidget : public QWidget {
    Q_OBJECT

public:
    using IndexChangedCallback = std::function<void(int index)>;

    explicit StackSliderWidget(QWidget* parent = nullptr);
    ~StackSliderWidget() override;

    // Shows the slider when there are frames and hides it when there are none, unless the
    // owner keeps its visibility to itself (setFollowsFrameCount(false)).
    void updateFrameCount(int count);
    void setFollowsFrameCount(bool value) { followsFrameCount = value; }
    void updateCurrentIndex(int index);
    void updateIndexChangedCallback(IndexChangedCallback callback);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restoreOverrideCursor();

    bool overrideCursorActive = false;
    bool followsFrameCount = true;
    QSlider* slider = nullptr;
    IndexChangedCallback indexChangedCallback;
};
