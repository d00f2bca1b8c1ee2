#include "services/standalone/StandaloneDicomImportStore.h"

#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportJournal.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QUrl>
#include <QWaitCondition>

#include <deque>
#include <utility>

namespace services::standalone::importing {
namespace {

// Files read and waiting to be stored; stored and written in one transaction when the batch
// is full or old enough, so other writers of the library never wait long.
constexpr qsizetype kBatchFileCount = 64;
constexpr qint64 kBatchAgeMs = 250;
// Batches handed to the writer and not yet taken: the reader waits beyond this.
constexpr size_t kQueuedBatches = 2;

struct Batch {
    QStringList candidates;
    QList<StandaloneDicomInstanceRecord> records;
};

// A stored file is replaced only by the same SOP instance (an unreadable one may be replaced).
bool replacesOnlyItsOwnInstance(const QString& destination, const QString& sopInstanceUid)
{
    if (!QFileInfo::exists(destination)) {
        return true;
    }
    const std::optional<QString> stored = storedSopInstanceUid(destination);
    if (stored && *stored != sopInstanceUid) {
        qWarning() << "存储文件属于另一个 SOP 实例，未覆盖" << "path=" << destination << "sopInstanceUid=" << sopInstanceUid
                   << "storedSopInstanceUid=" << *stored;
        return false;
    }
    return true;
}

// Where the files of one batch go; each study and series folder is made and checked once.
class DestinationPlanner {
public:
    explicit DestinationPlanner(const QString& root)
        : root_(QDir::cleanPath(root)), realRoot_(QFileInfo(root).canonicalFilePath())
    {
    }

    // The stored path of the record, its folders made; empty when it cannot be stored there.
    QString destination(const StandaloneDicomInstanceRecord& record)
    {
        const QString studyName = sanitizeName(record.studyInstanceUid);
        const QString seriesName = sanitizeName(record.seriesInstanceUid);
        const QString folder = QDir::cleanPath(QDir(root_).absoluteFilePath(studyName + QLatin1Char('/') + seriesName));
        const QString destination = QDir::cleanPath(
            QDir(folder).absoluteFilePath(QStringLiteral("%1.dcm").arg(storedInstanceName(record.sopInstanceUid))));
        // Nothing is written outside the store, whatever the file's UIDs say...
        if (!isInsideDirectory(destination, root_)) return {};
        auto checked = folders_.constFind(folder);
        if (checked == folders_.constEnd()) checked = folders_.insert(folder, madeInside(studyName, seriesName));
        return checked.value() ? destination : QString();
    }

private:
    // ...nor through a study or series folder that is a link: what is stored is reached, and
    // removed, without passing one.
    bool madeInside(const QString& studyName, const QString& seriesName) const
    {
        QString level = root_;
        for (const QString& name : {studyName, seriesName}) {
            level += QLatin1Char('/') + name;
            if (!QFileInfo::exists(level) && !QFileInfo(level).isSymLink()) QDir().mkdir(level);
            const QFileInfo levelInfo(level);
            if (levelInfo.isSymLink() || !levelInfo.isDir()) return false;
            const QString realLevel = levelInfo.canonicalFilePath();
            if (realRoot_.isEmpty() || realLevel.isEmpty() || !isInsideDirectory(realLevel, realRoot_)) return false;
        }
        return true;
    }

    QString root_;
    QString realRoot_;
    QHash<QString, bool> folders_;
};

} // namespace

struct ImportBatchStore::Shared {
    Shared(const QString& managedRoot, ImportJournal& importJournal) : root(managedRoot), journal(importJournal) {}

    const QString root;
    ImportJournal& journal;

    // Reader side.
    Batch pending;
    QElapsedTimer pendingAge;

    // Between the two.
    QMutex mutex;
    QWaitCondition changed;
    std::deque<Batch> queue;
    bool closing = false;
    std::unique_ptr<QThread> writer;

    // Writer side.
    Outcome outcome;

    void hand(Batch batch)
    {
        QMutexLocker locker(&mutex);
        while (queue.size() >= kQueuedBatches) changed.wait(&mutex);
        queue.push_back(std::move(batch));
        changed.wakeAll();
    }

    void writeAll()
    {
        while (true) {
            Batch batch;
            {
                QMutexLocker locker(&mutex);
                while (queue.empty() && !closing) changed.wait(&mutex);
                if (queue.empty()) return;
                batch = std::move(queue.front());
                queue.pop_front();
                changed.wakeAll();
            }
            store(batch);
        }
    }

    // Copies the batch's files into the store and writes their rows, holding the store against
    // deletions meanwhile, and counts each file as imported or failed. The files are noted in
    // the journal before they are copied, so a kill before the commit leaves nothing unaccounted.
    void store(Batch& batch)
    {
        QMutexLocker storeLock(&managedStoreMutex());
        StoreWriteLock processLock(importJournalFolder(root));
        captureSeriesBeforeWrite(outcome.before, batch.records);

        DestinationPlanner planner(root);
        QStringList destinations(batch.records.size());
        QStringList copied;
        for (qsizetype i = 0; i < batch.records.size(); ++i) {
            destinations[i] = planner.destination(batch.records.at(i));
            if (!destinations.at(i).isEmpty() && batch.candidates.at(i) != destinations.at(i)) {
                copied.append(destinations.at(i));
            }
        }
        const bool noted = journal.notePending(copied);

        QList<StandaloneDicomInstanceRecord> stored;
        QList<bool> storedByCopy;
        stored.reserve(batch.records.size());
        for (qsizetype i = 0; i < batch.records.size(); ++i) {
            StandaloneDicomInstanceRecord& record = batch.records[i];
            const QString& candidate = batch.candidates.at(i);
            const QString& destination = destinations.at(i);
            const bool inPlace = !destination.isEmpty() && candidate == destination;
            const bool storable = inPlace
                || (!destination.isEmpty() && noted && replacesOnlyItsOwnInstance(destination, record.sopInstanceUid)
                    && copyIntoPlace(candidate, destination));
            if (!storable) {
                ++outcome.failedFileCount;
                continue;
            }
            record.filePath = destination;
            record.fileUri = QUrl::fromLocalFile(record.filePath).toString(QUrl::FullyEncoded);
            stored.append(std::move(record));
            storedByCopy.append(!inPlace);
        }
        QList<bool> committed;
        const int written = StandaloneDicomDatabase::instance().upsertInstances(stored, &committed);
        // Copies whose rows were not committed stay journaled until a sweep removes them.
        bool allCommitted = true;
        for (qsizetype i = 0; i < stored.size(); ++i) {
            if (storedByCopy.at(i) && !committed.value(i)) allCommitted = false;
        }
        journal.settlePending(allCommitted);
        outcome.importedFileCount += written;
        outcome.failedFileCount += int(stored.size()) - written;
    }
};

ImportBatchStore::ImportBatchStore(const QString& managedRoot, ImportJournal& journal)
    : shared_(std::make_unique<Shared>(managedRoot, journal))
{
    Shared* shared = shared_.get();
    shared_->writer.reset(QThread::create([shared] { shared->writeAll(); }));
    shared_->writer->start();
}

ImportBatchStore::~ImportBatchStore()
{
    finish();
}

void ImportBatchStore::add(const QString& candidate, StandaloneDicomInstanceRecord record)
{
    Batch& pending = shared_->pending;
    if (pending.records.isEmpty()) shared_->pendingAge.start();
    pending.candidates.append(candidate);
    pending.records.append(std::move(record));
    if (pending.records.size() >= kBatchFileCount) shared_->hand(std::exchange(pending, Batch()));
    poll();
}

void ImportBatchStore::poll()
{
    Batch& pending = shared_->pending;
    if (!pending.records.isEmpty() && shared_->pendingAge.hasExpired(kBatchAgeMs)) {
        shared_->hand(std::exchange(pending, Batch()));
    }
}

ImportBatchStore::Outcome ImportBatchStore::finish()
{
    if (!shared_->writer) return shared_->outcome;
    if (!shared_->pending.records.isEmpty()) shared_->hand(std::exchange(shared_->pending, Batch()));
    {
        QMutexLocker locker(&shared_->mutex);
        shared_->closing = true;
        shared_->changed.wakeAll();
    }
    shared_->writer->wait();
    shared_->writer.reset();
    return shared_->outcome;
}

} // namespace services::standalone::importing
