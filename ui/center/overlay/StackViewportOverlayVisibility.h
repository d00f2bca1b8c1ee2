#pragma once

#include "ui/center/overlay/StackViewportOverlaySet.h"

struct StackViewportOverlayVisibilityConfig;

// Applies the user's overlay switches to a cell's overlays. A switch only hides: an
// overlay with content shows itself again at its next update once its switches are on.
// The segmentation label and its clear button follow no switch; only the readout does.
void applyStackViewportOverlayVisibility(const StackViewportOverlayVisibilityConfig& config,
                                         const StackViewportOverlaySet& overlays);
