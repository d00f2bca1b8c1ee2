/*
 * Helpers for widget tests: saving a grab as a PNG beside the test binary, checking whether a
 * picture holds a colour within a per-channel tolerance, finding a slider's handle through the
 * slider's own style so mouse events can land on it, and a guard that switches the interface
 * language and restores it when destroyed. The functions are independent; the image grabToPng
 * returns is what containsColor is usually given.
 */
#pragma once

#include "services/language/LanguageService.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QSlider>
#include <QString>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWidget>

#include <cstdlib>

namespace centertest {

// Saves a grab of the widget as <build>/test-shots/<name>.png for a look by eye, and
// returns the picture.
inline QImage grabToPng(QWidget* widget, const QString& name)
{
    const QImage image = widget->grab().toImage();
    const QString folder = QStringLiteral(SEREVIN_TEST_BINARY_DIR "/test-shots");
    // mkpath creates the folder and any missing parents; the save result is not checked, so the
    // image is returned even if writing fails.
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

inline bool colorNear(const QColor& a, const QColor& b, int tolerance)
{
    // Channels are compared one by one and alpha is ignored; with tolerance 8, (90, 204, 230)
    // matches (96, 200, 230) because the largest difference is 6.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether any pixel of the picture lies within the tolerance of the colour.
inline bool containsColor(const QImage& image, const QColor& color, int tolerance = 24)
{
    // Stops at the first matching pixel; an empty image has no rows and gives false.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (colorNear(image.pixelColor(x, y), color, tolerance)) return true;
        }
    }
    return false;
}

// The handle rectangle of a slider, in slider coordinates.
inline QRect sliderHandleRect(QSlider* slider)
{
    // The option carries the slider's current range, position, steps, ticks and direction, so the
    // style computes the handle where it would draw it.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    if (slider->orientation() == Qt::Horizontal) {
        option.state |= QStyle::State_Horizontal;
        // A horizontal slider is flipped when inverted appearance differs from a right-to-left
        // layout; for a vertical one the flag is the negation of inverted appearance.
        option.upsideDown = slider->invertedAppearance() != (option.direction == Qt::RightToLeft);
    } else {
        option.upsideDown = !slider->invertedAppearance();
    }
    option.subControls = QStyle::SC_All;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
}

// Switches the interface language for as long as it lives.
class ScopedLanguage {
public:
    explicit ScopedLanguage(const QString& code)
        : previous(services::LanguageService::instance().configuredLanguage())
    {
        services::LanguageService::instance().applyConfiguredLanguage(code);
    }
    ~ScopedLanguage() { services::LanguageService::instance().applyConfiguredLanguage(previous); }
    ScopedLanguage(const ScopedLanguage&) = delete;
    // Copying is disabled so only one destructor restores the previous language.
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

private:
    QString previous;
};

} // namespace centertest
