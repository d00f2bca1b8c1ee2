#pragma once

// Process-wide sets of locked, selected and hidden annotation UIDs (internal to the
// annotation state functions). The sets are the truth; the flags on a record mirror them.

#include <QSet>
#include <QString>

namespace render::tools::stateManagement::detail {

QSet<QString>& lockedAnnotationUIDs();
QSet<QString>& selectedAnnotationUIDs();
QSet<QString>& hiddenAnnotationUIDs();

} // namespace render::tools::stateManagement::detail
