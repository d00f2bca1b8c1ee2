#pragma once

// The colour points a 3D viewport's volume is drawn with, and those a named preset gives, as
// runs of (x, r, g, b): equal when the viewport shows that preset.
#include "render/core/volume3d/VolumeViewport3D.h"

#include <vtkColorTransferFunction.h>
#include <vtkVolume.h>
#include <vtkVolumeProperty.h>

#include <vector>

namespace testsupport {

inline std::vector<double> shownColourPoints(const render::core::VolumeViewport3D& viewport)
{
    std::vector<double> points;
    vtkVolume* volume = viewport.volumeActor();
    vtkColorTransferFunction* colour = volume ? volume->GetProperty()->GetRGBTransferFunction(0) : nullptr;
    for (int i = 0; colour && i < colour->GetSize(); ++i) {
        double node[6];
        colour->GetNodeValue(i, node);
        points.insert(points.end(), node, node + 4);
    }
    return points;
}

inline std::vector<double> presetColourPoints(const QString& name)
{
    for (const auto& preset : render::core::VolumeViewport3D::volumeRenderingPresets()) {
        if (preset.name != name) continue;
        std::vector<double> values = render::core::VolumeViewport3D::parsePresetNumberList(preset.colorTransfer);
        if (!values.empty()) values.erase(values.begin()); // the count
        values.resize(values.size() / 4 * 4);
        return values;
    }
    return {};
}

} // namespace testsupport
