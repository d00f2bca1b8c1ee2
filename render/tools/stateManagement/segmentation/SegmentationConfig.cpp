/*
 * Builds the default segmentation colour table and reads colours from the tables held by the
 * segmentation state manager. Generated default entries convert an HSL colour to RGB. Their hues
 * step by the golden-ratio conjugate so that neighbouring indices differ in hue, and their
 * lightness alternates with the parity of the index. Lookups check both indices before reading,
 * and colorToHex turns a colour into text.
 */
#include "render/tools/stateManagement/segmentation/SegmentationConfig.h"

#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"

#include <algorithm>
#include <cmath>

namespace render::tools::stateManagement::segmentation::config {

namespace {

constexpr int kDefaultTableSize = 256;
constexpr double kGoldenRatioConjugate = 0.618033988749895;

double hueToChannel(double p, double q, double t)
{
    if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
    if (t < 1.0 / 2.0) return q;
    if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
}

std::array<double, 4> generatedEntry(int index)
{
    double whole = 0.0;
    // Worked example for index 7: the hue is the fraction of 7 x 0.618..., 0.3262, and 7 is odd,
    // so lightness is 0.68, q = 0.9104 and p = 0.4496. Red uses t = 0.6596, green t = 0.3262 and
    // blue t = 0.9929 after wrapping, which gives about (0.469, 0.910, 0.450, 1).
    const double h = std::modf(index * kGoldenRatioConjugate, &whole);
    const double l = index % 2 == 1 ? 0.68 : 0.58;
    const double s = 0.72;
    const double q = l + s - l * s; // lightness is at least 0.5
    const double p = 2.0 * l - q;
    double tr = h + 1.0 / 3.0;
    if (tr > 1.0) tr -= 1.0;
    double tb = h - 1.0 / 3.0;
    if (tb < 0.0) tb += 1.0;
    if (tb > 1.0) tb -= 1.0;
    return {std::clamp(hueToChannel(p, q, tr), 0.0, 1.0), std::clamp(hueToChannel(p, q, h), 0.0, 1.0),
            std::clamp(hueToChannel(p, q, tb), 0.0, 1.0), 1.0};
}

} // namespace

ColorLUT defaultColorLUT()
{
    static const int fixed[][3] = {{221, 84, 84},   {77, 228, 121},  {166, 70, 235},
                                   {189, 180, 116}, {109, 182, 196}, {204, 101, 157}};
    ColorLUT table;
    table.reserve(kDefaultTableSize);
    table.append({0.0, 0.0, 0.0, 0.0});
    for (const auto& rgb : fixed) table.append({rgb[0] / 256.0, rgb[1] / 256.0, rgb[2] / 256.0, 1.0});
    // The loop starts at the current size, 7, so each generated entry uses its own table index and
    // the table ends with 256 entries.
    for (int i = static_cast<int>(table.size()); i < kDefaultTableSize; ++i) table.append(generatedEntry(i));
    return table;
}

int ensureDefaultColorLUT()
{
    SegmentationStateManager& manager = SegmentationStateManager::instance();
    if (manager.getNextColorLUTIndex() > 0) return 0;
    return manager.addColorLUT(defaultColorLUT());
}

std::optional<std::array<double, 4>> getSegmentIndexColor(int colorLUTIndex, int segmentIndex)
{
    const SegmentationState& state = SegmentationStateManager::instance().state();
    // Both indices are bounds-checked, so a negative or too-large value gives an empty result
    // instead of an out-of-range read.
    if (colorLUTIndex < 0 || colorLUTIndex >= state.colorLUTs.size()) return std::nullopt;
    const ColorLUT& table = state.colorLUTs.at(colorLUTIndex);
    if (segmentIndex < 0 || segmentIndex >= table.size()) return std::nullopt;
    return table.at(segmentIndex);
}

std::optional<QString> getSegmentIndexColorHex(int colorLUTIndex, int segmentIndex)
{
    const std::optional<std::array<double, 4>> color = getSegmentIndexColor(colorLUTIndex, segmentIndex);
    if (!color) return std::nullopt;
    return colorToHex(*color);
}

QString colorToHex(const std::array<double, 4>& color)
{
    QString text = QStringLiteral("#");
    for (int c = 0; c < 3; ++c) {
        // Non-finite channels become 0. For example, {1, 0, 0.5} gives 255, 0 and lround(127.5) =
        // 128, so the text is "#FF0080".
        const double channel = std::isfinite(color[c]) ? std::clamp(color[c], 0.0, 1.0) : 0.0;
        const long value = std::lround(channel * 255.0);
        text += QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0'));
    }
    return text.toUpper();
}

} // namespace render::tools::stateManagement::segmentation::config
