#pragma once

#include <QList>
#include <QString>

namespace render::tools::stateManagement {

// Locking raises no event and redraws nothing; an empty UID is ignored.
void setAnnotationLocked(const QString& annotationUID, bool locked);
void unlockAllAnnotations();
QList<QString> getAnnotationsLocked();
int getAnnotationsLockedCount();
bool isAnnotationLocked(const QString& annotationUID);
// Membership in the locked set, copied into the record's isLocked when it exists.
bool checkAndSetAnnotationLocked(const QString& annotationUID);

} // namespace render::tools::stateManagement
