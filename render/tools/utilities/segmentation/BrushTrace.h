#pragma once

// Whether the brush writes its "BRUSH_DIAG" lines: the environment variable
// "DICOM_BRUSH_TRACE" is set. Read once, at the first call.
namespace render::tools::utilities::segmentation {

bool brushTraceEnabled();

} // namespace render::tools::utilities::segmentation
