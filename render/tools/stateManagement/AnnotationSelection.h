#pragma once

#include <QList>
#include <QString>

namespace render::tools::stateManagement {

// Selects (or, with selected false, deselects) the UID, first clearing the other selections
// unless keepOthers; raises AnnotationSelectionChangedEvent with the whole set on a change.
// An empty UID without keepOthers clears the selection.
void setAnnotationSelected(const QString& annotationUID, bool selected = true, bool keepOthers = false);
// An empty UID clears the whole selection.
void deselectAnnotation(const QString& annotationUID = QString());
QList<QString> getAnnotationsSelected();
// Selected UIDs whose record exists and was made by that tool.
QList<QString> getAnnotationsSelectedByToolName(const QString& toolName);
int getAnnotationsSelectedCount();
bool isAnnotationSelected(const QString& annotationUID);

} // namespace render::tools::stateManagement
