#pragma once

#include "render/core/RenderingRecords.h"

#include <optional>

// How one series was last viewed in a stack cell: kept per series id, so that the series
// comes back as it was left when the cell shows it again.
struct CachedStackState {
    int imageIndex = 0;                                              // never below 0
    std::optional<render::core::Camera> camera;                      // absent in a new entry
    double zoom = 1.0;                                               // initial parallel scale over current
    std::optional<render::core::StackViewportProperties> properties; // window only when the user set one
    bool followsDefaultInvertForPtNm = false;                        // PT or NM: invert follows the setting
};
