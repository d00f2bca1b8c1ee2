#include "common/utils/ParallelWork.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

namespace common::utils {

namespace {

struct WorkPools {
    QMutex mutex;
    QList<QThreadPool*> pools;
};

WorkPools& workPools()
{
    static WorkPools* const made = new WorkPools;
    return *made;
}

} // namespace

QThreadPool* makeWorkPool(const QString& name)
{
    auto* pool = new QThreadPool;
    pool->setObjectName(name);
    pool->setMaxThreadCount(std::max(1, QThreadPool::globalInstance()->maxThreadCount()));
    WorkPools& made = workPools();
    QMutexLocker locker(&made.mutex);
    if (made.pools.isEmpty()) qAddPostRoutine(&waitForWorkPools);
    made.pools.append(pool);
    return pool;
}

void waitForWorkPools()
{
    QList<QThreadPool*> pools;
    {
        WorkPools& made = workPools();
        QMutexLocker locker(&made.mutex);
        pools = made.pools;
    }
    // A task of one pool may start tasks on another that was already found done.
    bool waited = true;
    while (waited) {
        waited = false;
        for (QThreadPool* pool : pools) {
            if (pool->waitForDone(0)) continue;
            pool->waitForDone();
            waited = true;
        }
    }
}

namespace {

// Shared by the caller and its helpers; a helper that starts after the caller returned finds
// no index left and leaves without calling the work.
struct IndexRun {
    qsizetype count = 0;
    const std::function<void(qsizetype)>* work = nullptr; // valid while an index is left
    std::atomic<qsizetype> next{0};
    std::atomic<bool> stopped{false};
    QMutex mutex;
    QWaitCondition helpersDone;
    int busyHelpers = 0;
    std::exception_ptr error;

    bool indexLeft() const { return !stopped.load() && next.load() < count; }

    void takeIndices()
    {
        while (!stopped.load()) {
            const qsizetype index = next.fetch_add(1);
            if (index >= count) return;
            try {
                (*work)(index);
            } catch (...) {
                QMutexLocker locker(&mutex);
                if (!error) error = std::current_exception();
                stopped = true;
            }
        }
    }

    void help()
    {
        {
            QMutexLocker locker(&mutex);
            // The caller is still inside forEachIndex while an index is left.
            if (!indexLeft()) return;
            ++busyHelpers;
        }
        takeIndices();
        QMutexLocker locker(&mutex);
        if (--busyHelpers == 0) helpersDone.wakeAll();
    }
};

} // namespace

void forEachIndex(QThreadPool& helpers, qsizetype count, const std::function<void(qsizetype)>& work)
{
    if (count <= 0) return;
    auto run = std::make_shared<IndexRun>();
    run->count = count;
    run->work = &work;
    const qsizetype helperCount = std::min<qsizetype>(count - 1, helpers.maxThreadCount());
    for (qsizetype i = 0; i < helperCount; ++i) helpers.start([run] { run->help(); });
    run->takeIndices();
    QMutexLocker locker(&run->mutex);
    while (run->busyHelpers > 0) run->helpersDone.wait(&run->mutex);
    if (run->error) std::rethrow_exception(run->error);
}

} // namespace common::utils
