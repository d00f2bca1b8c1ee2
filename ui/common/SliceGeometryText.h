#pragma once

#include "render/core/utilities/SliceGeometry.h"

#include <QString>

#include <exception>
#include <optional>

namespace ui {

// Why the series makes no volume, in the current interface language: the images (numbered as
// the stack shows them) where the slices are spaced widest and narrowest, or tilted, and that
// the series is shown in 2D only.
QString sliceGeometryProblemText(const render::core::utilities::SliceGeometryProblem& problem);

// The problem a failed volume build was refused for, when its slices were the reason.
std::optional<render::core::utilities::SliceGeometryProblem> sliceGeometryProblemOf(const std::exception& error);
std::optional<render::core::utilities::SliceGeometryProblem> sliceGeometryProblemOf(const std::exception_ptr& error);

} // namespace ui
