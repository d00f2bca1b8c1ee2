/*
 * Turns a slice geometry problem into a localised status message and recovers such a problem from
 * a caught exception. Image indices are shown one-based with the lower number first, and distances
 * and angles are cut to at most three decimals. Both overloads of sliceGeometryProblemOf return
 * nothing for any error other than a SliceGeometryError.
 */
#include "ui/common/SliceGeometryText.h"

#include "render/cache/VolumeAssembly.h"
#include "ui/common/UiText.h"

#include <algorithm>
#include <utility>

namespace ui {

namespace {

// Millimetres or degrees with at most three decimals, trailing zeros dropped.
QString sliceGeometryNumber(double value)
{
    // 1.5 becomes "1.500" and then "1.5"; 2.0 becomes "2.000", then "2." and then "2"; 0 likewise
    // ends as "0".
    QString text = QString::number(value, 'f', 3);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

} // namespace

QString sliceGeometryProblemText(const render::core::utilities::SliceGeometryProblem& problem)
{
    using Kind = render::core::utilities::SliceGeometryProblem::Kind;
    // Image numbers as the stack shows them, the lower one first.
    const auto numbers = [](const std::array<int, 2>& pair) {
        // Indices {4, 2} become images 3 and 5.
        return std::pair<int, int>{std::min(pair[0], pair[1]) + 1, std::max(pair[0], pair[1]) + 1};
    };
    switch (problem.kind) {
    case Kind::NotParallel: {
        const auto [first, second] = numbers(problem.tilted);
        return uiText("volume3d.status.slicesNotParallel", {first, second, sliceGeometryNumber(problem.tiltDegrees)});
    }
    case Kind::Turned: {
        const auto [first, second] = numbers(problem.tilted);
        // A mirrored turn gets its own message, which carries no angle.
        if (problem.mirrored) return uiText("volume3d.status.slicesMirrored", {first, second});
        return uiText("volume3d.status.slicesTurned", {first, second, sliceGeometryNumber(problem.tiltDegrees)});
    }
    case Kind::GantryTilt:
        return uiText("volume3d.status.gantryTilt", {sliceGeometryNumber(problem.tiltDegrees)});
    case Kind::OffLine:
        return uiText("volume3d.status.sliceOffLine",
                      {problem.offLine + 1, sliceGeometryNumber(problem.offLineDistance)});
    case Kind::UnevenSpacing:
        // Uneven spacing leaves the switch and is formatted below, with both the widest and the
        // narrowest gap.
        break;
    }
    const auto [widestFirst, widestSecond] = numbers(problem.widest);
    const auto [narrowestFirst, narrowestSecond] = numbers(problem.narrowest);
    return uiText("volume3d.status.unevenSlices",
                  {widestFirst, widestSecond, sliceGeometryNumber(problem.widestDistance), narrowestFirst,
                   narrowestSecond, sliceGeometryNumber(problem.narrowestDistance)});
}

std::optional<render::core::utilities::SliceGeometryProblem> sliceGeometryProblemOf(const std::exception& error)
{
    // dynamic_cast gives null for every other exception type, which yields nullopt.
    if (const auto* refused = dynamic_cast<const render::cache::SliceGeometryError*>(&error)) return refused->problem();
    return std::nullopt;
}

std::optional<render::core::utilities::SliceGeometryProblem> sliceGeometryProblemOf(const std::exception_ptr& error)
{
    if (!error) return std::nullopt;
    try {
        // Rethrowing is the only way to look inside an exception_ptr; a thrown object not derived
        // from std::exception is caught by the second handler and yields nullopt.
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return sliceGeometryProblemOf(thrown);
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace ui
