/*
 * Holds the three shared UID sets as function-local statics, each made on its first call and
 * shared by the locking, selection, visibility and removal functions.
 */
#include "render/tools/stateManagement/AnnotationUidSets.h"

namespace render::tools::stateManagement::detail {

QSet<QString>& lockedAnnotationUIDs()
{
    static QSet<QString> uids;
    return uids;
}

QSet<QString>& selectedAnnotationUIDs()
{
    static QSet<QString> uids;
    return uids;
}

QSet<QString>& hiddenAnnotationUIDs()
{
    static QSet<QString> uids;
    return uids;
}

} // namespace render::tools::stateManagement::detail
