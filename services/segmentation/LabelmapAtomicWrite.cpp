/*
 * Keeps the writes of each labelmap file in the order their tickets were reserved. A process-wide
 * registry hands out rising sequence numbers and one shared order record per cleaned absolute
 * path. That record holds the newest sequence reserved and a mutex held for each write or removal.
 * A write whose ticket is older than the newest reservation is dropped, so the latest reserved
 * content lands last. Removal takes a ticket of its own and deletes under the same mutex, either
 * at once or on the global thread pool.
 */
#include "services/segmentation/LabelmapAtomicWrite.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>

#include <atomic>

namespace services {

namespace detail {

// The write order of one final file, shared by the tickets taken for it.
struct LabelmapFileOrder {
    explicit LabelmapFileOrder(QString filePath) : path(std::move(filePath)) {}
    const QString path;
    QMutex writing;                 // held for the whole of one write
    // Only ever raised, because it is stored under the registry mutex with a sequence greater than
    // any before. Example: tickets 5 then 7 for one file leave 7 here, so ticket 5 reads as stale.
    std::atomic<quint64> newest{0}; // sequence of the newest ticket taken
};

} // namespace detail

// Friend of the ticket, so the code here can reach its private order without exposing it in the
// header.
class LabelmapWriteAccess {
public:
    static detail::LabelmapFileOrder* order(const LabelmapWriteTicket& ticket) { return ticket.order_.get(); }
};

namespace {

using detail::LabelmapFileOrder;
using segmentationExport::NiftiLabelmapExportInput;

struct OrderRegistry {
    QMutex mutex;
    // Shared by every file. Starts at 0 and is pre-incremented, so a valid ticket's sequence is at
    // least 1.
    quint64 lastSequence = 0;
    // Only files with a write in flight keep their entry alive.
    QHash<QString, std::weak_ptr<LabelmapFileOrder>> orders;
};

OrderRegistry& registry()
{
    static OrderRegistry instance;
    return instance;
}

QString orderKey(const QString& finalPath)
{
    // Different spellings of one file, such as "dir/../dir/a.nii.gz" and its absolute path, map to
    // one key and therefore one order.
    return QDir::cleanPath(QFileInfo(finalPath).absoluteFilePath());
}

bool isStale(const LabelmapWriteTicket& ticket, const LabelmapFileOrder& order)
{
    return ticket.sequence() < order.newest.load();
}

struct WriteStartHook {
    QMutex mutex;
    std::function<void(const QString&)> call;
};

WriteStartHook& writeStartHook()
{
    static WriteStartHook hook;
    return hook;
}

void callWriteStartHook(const QString& finalPath)
{
    std::function<void(const QString&)> call;
    {
        WriteStartHook& hook = writeStartHook();
        QMutexLocker locker(&hook.mutex);
        // The hook is copied under the lock and called outside it. A hook that calls
        // setLabelmapWriteStartHook therefore does not block on this non-recursive mutex.
        call = hook.call;
    }
    if (call) call(finalPath);
}

// Under the file's write lock: removes the file unless a write reserved after the removal
// owns it now.
void removeUnlessSuperseded(const LabelmapWriteTicket& ticket, const LabelmapFileOrder& order)
{
    if (!isStale(ticket, order)) QFile::remove(order.path);
}

} // namespace

LabelmapWriteTicket reserveLabelmapWrite(const QString& finalPath)
{
    LabelmapWriteTicket ticket;
    if (finalPath.isEmpty()) return ticket;
    const QString key = orderKey(finalPath);
    OrderRegistry& orders = registry();
    QMutexLocker locker(&orders.mutex);
    // Expired records are pruned on each reservation, so the map holds only files with a live
    // ticket.
    for (auto it = orders.orders.begin(); it != orders.orders.end();) {
        it = it.value().expired() ? orders.orders.erase(it) : std::next(it);
    }
    std::shared_ptr<LabelmapFileOrder> order = orders.orders.value(key).lock();
    if (!order) {
        order = std::make_shared<LabelmapFileOrder>(key);
        orders.orders.insert(key, order);
    }
    ticket.sequence_ = ++orders.lastSequence;
    order->newest.store(ticket.sequence_);
    ticket.order_ = std::move(order);
    return ticket;
}

LabelmapWriteOutcome writeLabelmapAtomically(const NiftiLabelmapExportInput& input, const QString& finalPath,
                                             const LabelmapWriteTicket& ticket)
{
    if (finalPath.isEmpty()) return LabelmapWriteOutcome::Failed;
    const QFileInfo finalFile(finalPath);
    QDir folder = finalFile.absoluteDir();
    if (!folder.exists() && !folder.mkpath(QStringLiteral("."))) {
        qWarning() << "分割自动保存失败：无法创建目录" << folder.absolutePath();
        return LabelmapWriteOutcome::Failed;
    }
    LabelmapFileOrder* order = LabelmapWriteAccess::order(ticket);
    // Rejects both an invalid ticket and a ticket reserved for a different file.
    if (order == nullptr || order->path != orderKey(finalPath)) {
        qWarning() << "分割自动保存失败：写入顺序不属于该文件" << "path=" << finalPath;
        return LabelmapWriteOutcome::Failed;
    }
    // This first check skips waiting on the mutex at all when the write is already stale.
    if (isStale(ticket, *order)) return LabelmapWriteOutcome::Superseded;

    QMutexLocker writing(&order->writing);
    // Checked again, because a newer reservation may have been made while this write waited for
    // the lock.
    if (isStale(ticket, *order)) return LabelmapWriteOutcome::Superseded;
    callWriteStartHook(order->path);
    // The writer replaces the final file through a temporary file of its own in the same
    // folder; copying the input shares its lists without copying voxels.
    const QString target = finalFile.absoluteFilePath();
    // When the input already names the target, it is written as is with no copy.
    if (input.path == target) {
        return segmentationExport::exportNiftiLabelmap(input) ? LabelmapWriteOutcome::Written
                                                               : LabelmapWriteOutcome::Failed;
    }
    NiftiLabelmapExportInput atTarget = input;
    atTarget.path = target;
    return segmentationExport::exportNiftiLabelmap(atTarget) ? LabelmapWriteOutcome::Written
                                                              : LabelmapWriteOutcome::Failed;
}

void removeLabelmapFileAfterWrites(const QString& finalPath)
{
    const LabelmapWriteTicket ticket = reserveLabelmapWrite(finalPath);
    LabelmapFileOrder* order = LabelmapWriteAccess::order(ticket);
    if (order == nullptr) return;
    // If no write holds the mutex, the file is removed right away on the calling thread.
    if (order->writing.tryLock()) {
        removeUnlessSuperseded(ticket, *order);
        order->writing.unlock();
        return;
    }
    // The ticket keeps the file's order alive until the task has run.
    QThreadPool::globalInstance()->start([ticket] {
        LabelmapFileOrder* waitedFor = LabelmapWriteAccess::order(ticket);
        // Blocks the pool thread until the running write releases the mutex.
        QMutexLocker writing(&waitedFor->writing);
        removeUnlessSuperseded(ticket, *waitedFor);
    });
}

void setLabelmapWriteStartHook(std::function<void(const QString& finalPath)> hook)
{
    WriteStartHook& stored = writeStartHook();
    QMutexLocker locker(&stored.mutex);
    stored.call = std::move(hook);
}

bool writeLabelmapAtomically(const NiftiLabelmapExportInput& input, const QString& finalPath)
{
    if (finalPath.isEmpty()) return false;
    // A Superseded outcome counts as success here.
    return writeLabelmapAtomically(input, finalPath, reserveLabelmapWrite(finalPath))
           != LabelmapWriteOutcome::Failed;
}

} // namespace services
