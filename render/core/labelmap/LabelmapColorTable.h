#pragma once

#include <QList>

#include <vtkSmartPointer.h>

#include <array>

class vtkImageSlice;
class vtkLookupTable;

namespace render::core::labelmap {

// Lookup table of a labelmap overlay: entry k colours label value k. Components are clamped
// to [0, 1]; an empty table gives one fully transparent black entry.
vtkSmartPointer<vtkLookupTable> buildLabelmapLookupTable(const QList<std::array<double, 4>>& colorTable);

// Overlay drawing settings shared by stack and volume viewports: opacity 1, a fresh table
// from the colours, the table's own scalar range and nearest-neighbour interpolation.
void applyLabelmapImageProperty(vtkImageSlice* actor, const QList<std::array<double, 4>>& colorTable);

// Alpha of the first entry after entry 0 whose alpha is above 0; 0 when there is none.
double firstVisibleAlpha(const QList<std::array<double, 4>>& colorTable);

} // namespace render::core::labelmap
