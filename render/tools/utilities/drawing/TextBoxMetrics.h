#pragma once

#include <QList>
#include <QSizeF>
#include <QString>
#include <QVariant>

namespace render::tools::utilities::drawing {

struct TextBoxSizeOptions {
    QVariant fontSize{14};     // an integer or a text such as "14px"
    QVariant lineHeight{1.2};  // multiple of the font height
    double paddingX = 0.0;
    double paddingY = 0.0;
};

// Size of a text box including padding, and where the text origin lies relative to its top
// left corner (the overlay paints line i with its baseline at origin.y + ascent + i x spacing).
struct TextBoxMetrics {
    double width = 0.0;
    double height = 0.0;
    double textOffsetX = 0.0;
    double textOffsetY = 0.0;
};

inline constexpr int kDefaultTextBoxFontSize = 14;
inline constexpr double kDefaultTextBoxLineHeight = 1.2;

// Measures the ink of the lines in the application font at the given size, so that the ink
// starts exactly paddingY below the box top.
TextBoxMetrics measureTextBoxMetrics(const QList<QString>& lines, const TextBoxSizeOptions& options);
QSizeF measureTextBoxSize(const QList<QString>& lines, const TextBoxSizeOptions& options);

// A font size style value: an integer of at least 1, else the first run of digits in its text
// ("14px" gives 14); the fallback when neither gives a usable size of at least 1.
int textBoxFontSize(const QVariant& value, int fallback);
// The value as a double when it converts, else the fallback.
double textBoxDoubleValue(const QVariant& value, double fallback);

} // namespace render::tools::utilities::drawing
