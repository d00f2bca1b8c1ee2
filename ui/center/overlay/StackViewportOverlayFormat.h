#pragma once

#include <QString>

#include <optional>

namespace render::core {
struct IImageData;
}

class QLabel;

// Shared look and number formats of the viewport corner overlays.
namespace ui::center {

inline constexpr const char* kPrimaryColor = "#C9CCD4";
inline constexpr const char* kAccentColor = "#5ACCE6";
inline constexpr const char* kInvertedPrimaryColor = "#2A3036";
inline constexpr const char* kInvertedAccentColor = "#007C89";

QString primaryColor(bool inverted);
QString accentColor(bool inverted);

// "color: %1; font-size: <px>px; font-weight: 400; background: transparent;"
QString cornerTextStyle(const QString& color, int fontPixelSize);

// The text of an optional text field trimmed, or empty when it is absent.
QString trimmedText(const std::optional<QString>& value);

// A label that shows text only when it is not empty; returns whether it is shown.
bool showLine(QLabel* label, const QString& text);

} // namespace ui::center

// Every number on the overlays: a whole number when within 1e-6 of one, else up to two
// decimals with trailing zeros removed (2.50 -> "2.5", 4.9999995 -> "5").
QString formatOverlayNumber(double value);

// The readout's value line: "Value: 12.00 HU", "Value: 12.00", or empty without a value.
QString formatReadoutValueText(std::optional<double> value, const QString& unit);

// The readout unit of what a viewport shows: "HU" for CT; for PT "raw", "unitless" or
// "SUV" depending on how the values were scaled; empty for other modalities.
QString readoutValueUnit(const render::core::IImageData& imageData);
