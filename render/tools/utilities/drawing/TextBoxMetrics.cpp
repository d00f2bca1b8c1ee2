/*
 * Turns text style values into numbers and measures a multi-line text box from the tight ink
 * bounds of each line, so padding is counted from the drawn glyphs rather than from the font's
 * full line box. The size-only function reuses the full measurement.
 */
#include "render/tools/utilities/drawing/TextBoxMetrics.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace render::tools::utilities::drawing {

int textBoxFontSize(const QVariant& value, int fallback)
{
    bool ok = false;
    const int direct = value.toInt(&ok);
    // A plain number is used as is; a text such as "14px" fails this conversion and goes to the
    // digit search below.
    if (ok && direct >= 1) return direct;
    static const QRegularExpression digits(QStringLiteral("(\\d+)"));
    const QRegularExpressionMatch match = digits.match(value.toString());
    if (match.hasMatch()) {
        // A size of 0 (or one too large to read) would make an unusable font.
        const int parsed = match.captured(1).toInt(&ok);
        if (ok && parsed >= 1) return parsed;
    }
    return fallback;
}

double textBoxDoubleValue(const QVariant& value, double fallback)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? number : fallback;
}

TextBoxMetrics measureTextBoxMetrics(const QList<QString>& lines, const TextBoxSizeOptions& options)
{
    QFont font = QGuiApplication::font();
    font.setPointSize(textBoxFontSize(options.fontSize, kDefaultTextBoxFontSize));
    const QFontMetricsF metrics(font);
    const double ascent = metrics.ascent();
    const double spacing = metrics.height() * textBoxDoubleValue(options.lineHeight, kDefaultTextBoxLineHeight);

    double textWidth = 0.0;
    // Top starts at the largest double and bottom at the lowest, so the first inked line sets
    // both.
    double top = std::numeric_limits<double>::max();
    double bottom = std::numeric_limits<double>::lowest();
    bool anyInk = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRectF ink = metrics.tightBoundingRect(lines.at(i));
        textWidth = std::max(textWidth, ink.width());
        if (ink.width() > 0.0 && ink.height() > 0.0) {
            const double lineTop = ascent + double(i) * spacing + ink.top();
            top = std::min(top, lineTop);
            bottom = std::max(bottom, lineTop + ink.height());
            anyInk = true;
        }
    }
    // Blank or whitespace-only lines have no ink; the box is then the full line spacing per line,
    // at least one line.
    if (!anyInk) {
        top = 0.0;
        bottom = spacing * double(std::max<qsizetype>(lines.size(), 1));
    }

    TextBoxMetrics result;
    result.width = textWidth + 2.0 * options.paddingX;
    result.height = (bottom - top) + 2.0 * options.paddingY;
    result.textOffsetX = options.paddingX;
    // Shifting the origin up by top puts the first ink exactly paddingY below the box top.
    result.textOffsetY = options.paddingY - top;
    return result;
}

QSizeF measureTextBoxSize(const QList<QString>& lines, const TextBoxSizeOptions& options)
{
    const TextBoxMetrics metrics = measureTextBoxMetrics(lines, options);
    return {metrics.width, metrics.height};
}

} // namespace render::tools::utilities::drawing
