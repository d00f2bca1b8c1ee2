#pragma once

#include <QToolButton>

// A painted icon button of the centre playback bar.
class PlaybackIconButton : public QToolButton {
    Q_OBJECT

public:
    enum Glyph { Play = 0, Pause = 1, StepDown = 2, StepUp = 3 };

    PlaybackIconButton(int glyph, QWidget* parent = nullptr);
    ~PlaybackIconButton() override;

    // What the button paints: 0 play, 1 pause, 2 left chevron, 3 right chevron.
    int glyph = Play;

protected:
    void paintEvent(QPaintEvent* event) override;
};
