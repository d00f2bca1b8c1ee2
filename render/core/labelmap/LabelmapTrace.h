#pragma once

#include <QList>

#include <array>

namespace render::core::labelmap {

// True when "DICOM_LABELMAP_TRACE" is set; read once per process, on first use.
bool labelmapTraceEnabled();

int countNonZero(const QList<int>& values);

// Non-zero labels in the plane `sliceIndex` of a volume labelmap: z for an axial viewport,
// y for a coronal (1) and x for a sagittal (2) one. 0 when the index is outside that
// dimension or the value count does not match the dimensions.
int countPlaneNonZero(const QList<int>& values, const std::array<int, 3>& dimensions, int orientation,
                      int sliceIndex);

} // namespace render::core::labelmap
