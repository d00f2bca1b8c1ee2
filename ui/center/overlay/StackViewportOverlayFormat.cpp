/*
 * Supplies the shared look and text formats of the corner overlays: colours for plain and inverted
 * images, the label style sheet, trimming, and showing or hiding one line. It also formats overlay
 * numbers and the mouse readout's value and unit.
 */
#include "ui/center/overlay/StackViewportOverlayFormat.h"

#include "render/core/RenderingRecords.h"

#include <QLabel>

#include <cmath>

namespace ui::center {

QString primaryColor(bool inverted)
{
    return QString::fromLatin1(inverted ? kInvertedPrimaryColor : kPrimaryColor);
}

QString accentColor(bool inverted)
{
    return QString::fromLatin1(inverted ? kInvertedAccentColor : kAccentColor);
}

QString cornerTextStyle(const QString& color, int fontPixelSize)
{
    return QStringLiteral("color: %1; font-size: %2px; font-weight: 400; background: transparent;")
        .arg(color)
        .arg(fontPixelSize);
}

QString trimmedText(const std::optional<QString>& value)
{
    // An absent value and an empty one give the same empty result, and callers treat that as
    // "hide".
    return value ? value->trimmed() : QString();
}

bool showLine(QLabel* label, const QString& text)
{
    // Setting empty text as well as hiding keeps old text from reappearing if the label is later
    // shown by other code.
    const bool shown = !text.isEmpty();
    label->setText(shown ? text : QString());
    label->setVisible(shown);
    return shown;
}

} // namespace ui::center

QString formatOverlayNumber(double value)
{
    const double whole = std::round(value);
    QString text;
    // Values within 1e-6 of a whole number print with no decimals, so 4.9999995 prints "5".
    if (std::abs(value - whole) < 1e-6) {
        // Adding 0.0 turns a negative zero from rounding, for example round(-0.3), into positive
        // zero, so it prints "0".
        text = QString::number(whole + 0.0, 'f', 0);
    } else {
        // Two decimals, then trailing zeros and a bare point are cut: 2.50 becomes "2.5".
        text = QString::number(value, 'f', 2);
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    // A value just below zero would otherwise read "-0".
    if (text == QLatin1String("-0")) text = QStringLiteral("0");
    return text;
}

QString formatReadoutValueText(std::optional<double> value, const QString& unit)
{
    // No value or NaN gives an empty line.
    if (!value || std::isnan(*value)) return {};
    // Unlike overlay numbers, the readout always keeps two decimals, so 12 reads "12.00".
    const QString number = QString::number(*value, 'f', 2);
    if (unit.isEmpty()) return QStringLiteral("Value: %1").arg(number);
    return QStringLiteral("Value: %1 %2").arg(number, unit);
}

QString readoutValueUnit(const render::core::IImageData& imageData)
{
    // The unit depends on the modality string only: "HU" for CT. Any modality other than CT or PT
    // has no unit.
    if (imageData.modality == QLatin1String("CT")) return QStringLiteral("HU");
    if (imageData.modality != QLatin1String("PT")) return {};
    const auto& scaling = imageData.scaling;
    // For PT: unscaled values are "raw", scaled values without parameters are "unitless", and only
    // parameters with `suvbw` set give "SUV".
    if (!scaling || !scaling->scaled) return QStringLiteral("raw");
    if (!scaling->scalingParameters) return QStringLiteral("unitless");
    return scaling->scalingParameters->suvbw ? QStringLiteral("SUV") : QStringLiteral("unitless");
}
