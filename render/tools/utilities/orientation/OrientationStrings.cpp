/*
 * Builds patient-direction letters from a direction vector by repeatedly taking its strictly
 * largest remaining component, and swaps such letters to their opposites.
 */
#include "render/tools/utilities/orientation/OrientationStrings.h"

#include <cmath>

namespace render::tools::utilities::orientation {

namespace {

constexpr double kThreshold = 1e-4;

} // namespace

QString getOrientationStringLPS(const std::array<double, 3>& vector)
{
    // A negative zero counts as positive: compare, never read the sign bit.
    const QChar xLetter = vector[0] < 0.0 ? QLatin1Char('R') : QLatin1Char('L');
    const QChar yLetter = vector[1] < 0.0 ? QLatin1Char('A') : QLatin1Char('P');
    const QChar zLetter = vector[2] < 0.0 ? QLatin1Char('F') : QLatin1Char('H');
    double ax = std::abs(vector[0]);
    double ay = std::abs(vector[1]);
    double az = std::abs(vector[2]);

    QString letters;
    // Each pass emits one letter, or two when the two largest components are equal, then zeroes
    // what it used; components of 1e-4 or less never emit. For (0.8, -0.6, 0) the passes give L,
    // then A, then stop, giving "LA".
    for (int pass = 0; pass < 3; ++pass) {
        if (ax > kThreshold && ax > ay && ax > az) {
            letters += xLetter;
            ax = 0.0;
        } else if (ay > kThreshold && ay > ax && ay > az) {
            letters += yLetter;
            ay = 0.0;
        } else if (az > kThreshold && az > ax && az > ay) {
            letters += zLetter;
            az = 0.0;
        } else if (ax > kThreshold && ay > kThreshold && ax == ay) {
            letters += xLetter;
            letters += yLetter;
            ax = ay = 0.0;
        } else if (ax > kThreshold && az > kThreshold && ax == az) {
            letters += xLetter;
            letters += zLetter;
            ax = az = 0.0;
        } else if (ay > kThreshold && az > kThreshold && ay == az) {
            letters += yLetter;
            letters += zLetter;
            ay = az = 0.0;
        } else {
            break;
        }
    }
    return letters;
}

QString invertOrientationStringLPS(const QString& orientation)
{
    QString inverted = orientation;
    for (QChar& c : inverted) {
        switch (c.unicode()) {
        case 'H': c = QLatin1Char('F'); break;
        case 'F': c = QLatin1Char('H'); break;
        case 'R': c = QLatin1Char('L'); break;
        case 'L': c = QLatin1Char('R'); break;
        case 'A': c = QLatin1Char('P'); break;
        case 'P': c = QLatin1Char('A'); break;
        default: break;
        }
    }
    // Characters other than the six upper-case letters pass through the switch unchanged before
    // upper-casing.
    return inverted.toUpper();
}

} // namespace render::tools::utilities::orientation
