#pragma once

#include <QString>

class QDropEvent;
class QMimeData;

namespace ui {

// MIME type of a series dragged from the study list; its payload is the series UID.
inline constexpr const char* kDisplaySetMimeType = "application/x-dicom-display-set";

// The series UID a drag carries (trimmed), or empty when it carries none.
QString displaySetSeriesIdFromMime(const QMimeData* mimeData);

// Accepts a drag or drop (with its proposed action) that carries a series and returns the
// series UID; ignores any other event and returns empty.
QString acceptDisplaySetDrop(QDropEvent* event);

} // namespace ui
