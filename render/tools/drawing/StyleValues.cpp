/*
 * Reads loosely typed style values: colours from rgb()/rgba() text or toolkit colour names,
 * positive numbers, stroke widths and dash flags. Each reader falls back to the caller's default
 * when the value does not parse.
 */
#include "render/tools/drawing/StyleValues.h"

#include <QColor>
#include <QRegularExpression>

#include <cmath>

namespace render::tools::drawing {

Rgb styleColor(const QVariant& value, const Rgb& fallback)
{
    const QString text = value.toString().trimmed();
    static const QRegularExpression rgbForm(
        QStringLiteral("^rgba?\\s*\\(\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)(?:\\s*,\\s*([0-9.]+))?\\s*\\)$"));
    // The pattern is anchored at both ends, so any extra text sends the value to the colour-name
    // path.
    const QRegularExpressionMatch match = rgbForm.match(text);
    if (match.hasMatch()) {
        // Read as doubles: a run of digits too long for an int still gives a (clamped) colour.
        return {match.captured(1).toDouble() / 255.0, match.captured(2).toDouble() / 255.0,
                match.captured(3).toDouble() / 255.0};
    }
    // The emptiness check keeps an unset value from reaching QColor and returns the fallback
    // instead.
    if (!text.isEmpty() && QColor::isValidColor(text)) {
        const QColor color(text);
        return {color.redF(), color.greenF(), color.blueF()};
    }
    return fallback;
}

double styleNumber(const QVariant& value, double fallback)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    // For example, "2" gives 2, while "0", "-3", "abc" and infinity all give the fallback.
    return ok && number > 0.0 && std::isfinite(number) ? number : fallback;
}

double styleStrokeWidth(const QVariant& lineWidth, const QVariant& width, double fallback)
{
    // An invalid lineWidth defers to width, but a present non-numeric lineWidth gives the fallback
    // without trying width.
    return styleNumber(lineWidth.isValid() ? lineWidth : width, fallback);
}

bool styleDashed(const QVariant& lineDash)
{
    return lineDash.isValid() && !lineDash.toString().isEmpty();
}

} // namespace render::tools::drawing
