#pragma once

#include <QString>

namespace render::tools::stateManagement {

// Hiding a selected annotation deselects it; nothing is redrawn. An empty UID is ignored.
void setAnnotationVisibility(const QString& annotationUID, bool visible);
void showAllAnnotations();
// False when no record has the UID; else whether it is not hidden.
bool isAnnotationVisible(const QString& annotationUID);
// Whether the UID is not hidden (record or not), copied into the record's isVisible.
bool checkAndSetAnnotationVisibility(const QString& annotationUID);

} // namespace render::tools::stateManagement
