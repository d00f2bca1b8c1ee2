/*
 * Builds the library's task pool once, on first call, and hands that same pool to every caller.
 */
#include "services/standalone/StandaloneLibraryTasks.h"

#include "common/utils/ParallelWork.h"

namespace services::standalone {

QThreadPool* libraryTaskPool()
{
    static QThreadPool* const pool = common::utils::makeWorkPool(QStringLiteral("library-tasks"));
    return pool;
}

} // namespace services::standalone
