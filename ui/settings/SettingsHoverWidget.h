#pragma once

#include <QWidget>

class QColor;
class QFont;
class QEnterEvent;
class QPainter;

namespace ui::settings {

// Base of the settings page's custom-painted controls: repaints as the pointer enters
// or leaves, and draws the controls' common frame and text font.
class SettingsHoverWidget : public QWidget {
public:
    using QWidget::QWidget;

    bool hovered = false;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

    // Turns on antialiasing and draws the rounded frame over the whole widget.
    void paintFrame(QPainter& painter, const QColor& border, const QColor& background) const;
    // The controls' text font: the page's 12 px demi-bold, as its style sheet gives its
    // buttons and key caps.
    static QFont textFont(const QFont& base);
    // textFont of the painter's font, with the pen in the text colour.
    static void setTextFont(QPainter& painter, const QColor& color);
};

} // namespace ui::settings
