#pragma once

#include <QWidget>

class QLabel;

// An animated glyph over the "loading" text. Complete, though no screen places it yet.
class LoadingStateWidget : public QWidget {
    Q_OBJECT

public:
    explicit LoadingStateWidget(QWidget* parent = nullptr);
    ~LoadingStateWidget() override;

    void refreshTexts();
    QString text() const;

private:
    void setupUi();

    QLabel* loadingTextLabel = nullptr;
};

namespace ui::leftpanel {
// Vertical distance of the outer diamonds from the middle one at an animation phase in 0..1.
double loadingGlyphOffset(double phase);
} // namespace ui::leftpanel
