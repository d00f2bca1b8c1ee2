/*
 * The trace switch is read once; setting the variable later has no effect.
 */
#include "render/tools/utilities/segmentation/BrushTrace.h"

#include <QtGlobal>

namespace render::tools::utilities::segmentation {

bool brushTraceEnabled()
{
    static const bool enabled = qEnvironmentVariableIsSet("DICOM_BRUSH_TRACE");
    return enabled;
}

} // namespace render::tools::utilities::segmentation
