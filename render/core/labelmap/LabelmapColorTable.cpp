/*
 * Turns a labelmap's per-label RGBA list into a VTK lookup table and installs it on an overlay
 * slice actor's image property. applyLabelmapImageProperty builds a fresh table on every call
 * rather than editing the previous one. firstVisibleAlpha reads the same list and builds nothing.
 */
#include "render/core/labelmap/LabelmapColorTable.h"

#include <vtkImageProperty.h>
#include <vtkImageSlice.h>
#include <vtkLookupTable.h>

#include <algorithm>

namespace render::core::labelmap {

vtkSmartPointer<vtkLookupTable> buildLabelmapLookupTable(const QList<std::array<double, 4>>& colorTable)
{
    // At least one entry, so the range below is never inverted: an empty list gives count 1 and
    // the range [0, 0].
    const int count = std::max<int>(static_cast<int>(colorTable.size()), 1);
    auto table = vtkSmartPointer<vtkLookupTable>::New();
    table->SetNumberOfTableValues(count);
    // The range [0, count-1] puts label value k on entry k: with 4 colours, label 3 uses the last
    // entry.
    table->SetTableRange(0.0, static_cast<double>(count - 1));
    if (colorTable.isEmpty()) {
        table->SetTableValue(0, 0.0, 0.0, 0.0, 0.0);
    }
    for (int i = 0; i < colorTable.size(); ++i) {
        const auto& c = colorTable[i];
        table->SetTableValue(i, std::clamp(c[0], 0.0, 1.0), std::clamp(c[1], 0.0, 1.0), std::clamp(c[2], 0.0, 1.0),
                             std::clamp(c[3], 0.0, 1.0));
    }
    table->Build();
    return table;
}

void applyLabelmapImageProperty(vtkImageSlice* actor, const QList<std::array<double, 4>>& colorTable)
{
    if (!actor) return;
    vtkImageProperty* property = actor->GetProperty();
    property->SetOpacity(1.0);
    property->SetLookupTable(buildLabelmapLookupTable(colorTable));
    // The property takes the table's own range set above, so label k keeps colour k.
    property->UseLookupTableScalarRangeOn();
    // Nearest-neighbour interpolation keeps label edges sharp. Blending would mix neighbouring
    // label values into in-between values, which pick up other labels' colours.
    property->SetInterpolationTypeToNearest();
    property->Modified();
}

double firstVisibleAlpha(const QList<std::array<double, 4>>& colorTable)
{
    // Starts at 1 and so skips entry 0. Alphas {0.5, 0.0, 0.4} give 0.4.
    for (int i = 1; i < colorTable.size(); ++i) {
        if (colorTable[i][3] > 0.0) return colorTable[i][3];
    }
    return 0.0;
}

} // namespace render::core::labelmap
