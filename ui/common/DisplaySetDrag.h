#pragma once

#include <QString>

class QMimeData;

namespace ui {

// MIME type of a series dragged from the study list; its payload is the series UID.
inline constexpr const char* kDisplaySetMimeType = "application/x-dicom-display-set";

// The series UID a drag carries (trimmed), or empty when it carries none.
QString displaySetSeriesIdFromMime(const QMimeData* mimeData);

} // namespace ui
