#include "services/segmentation/LabelmapAutosave.h"

#include "common/utils/ThreadCpuTime.h"
#include "render/core/RenderingEngine.h"
#include "render/events/RenderEventTarget.h"
#include "render/tools/stateManagement/segmentation/SegmentationEvents.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/segmentation/SegmentationLabelmapGrid.h"
#include "services/segmentation/LabelmapSnapshot.h"
#include "services/segmentation/SegmentationService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>

namespace services {
namespace {

namespace seg = render::tools::stateManagement::segmentation;

// A write starts once no request came for this long...
constexpr qint64 kQuietMs = 300;
// ...or once the oldest unsaved request is this old, whichever comes first.
constexpr qint64 kLongestDelayMs = 2000;
constexpr qint64 kNoBudget = std::numeric_limits<qint64>::max();

// Makes snapshot buffers. A thread of its own: a snapshot waiting for memory never queues
// behind writes or image decoding on the global pool.
QThreadPool& bufferThread()
{
    static QThreadPool pool;
    static const bool oneThread = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    Q_UNUSED(oneThread);
    return pool;
}

} // namespace

struct LabelmapAutosave::Entry {
    LabelmapSnapshot snapshot;
    LabelmapSaveWording wording;
    bool pending = false;    // a write was asked for and has not started yet
    QElapsedTimer pendingSince; // the oldest request the pending write answers
    quint64 quietTimer = 0;  // the armed quiet timer; older timers do nothing
    bool refreshing = false; // a refresh step is posted, or its buffers are being made
    bool writing = false;    // a write task runs
    bool discarded = false;
    QString discardedPath;
    bool lastWriteFailed = false; // the voxels live only in memory until a later write succeeds
};

struct LabelmapAutosave::Subscriptions {
    render::events::RenderEventTarget::Subscription dataModified;
    render::events::RenderEventTarget::Subscription removed;
};

LabelmapAutosave& LabelmapAutosave::instance()
{
    static LabelmapAutosave autosave;
    return autosave;
}

LabelmapAutosave::LabelmapAutosave() = default;
LabelmapAutosave::~LabelmapAutosave() = default;

bool LabelmapAutosave::isIdle() const
{
    return std::none_of(entries_.cbegin(), entries_.cend(), [](const std::shared_ptr<Entry>& entry) {
        return entry->pending || entry->refreshing || entry->writing;
    });
}

void LabelmapAutosave::subscribe()
{
    if (subscriptions_) return;
    subscriptions_ = std::make_unique<Subscriptions>();
    render::events::RenderEventTarget& target = render::core::RenderingEngine::instance()->eventTarget();
    subscriptions_->dataModified = target.addEventListener<seg::SegmentationDataModifiedEvent>(
        [this](const seg::SegmentationDataModifiedEvent& event) {
            markStale(event.segmentationId, event.modifiedSlices);
        });
    subscriptions_->removed =
        target.addEventListener<seg::SegmentationRemovedEvent>([this](const seg::SegmentationRemovedEvent& event) {
            const auto it = entries_.find(event.segmentationId);
            if (it == entries_.end()) return;
            if (it.value()->writing) {
                it.value()->pending = false;
                it.value()->snapshot.clear();
            } else if (!it.value()->refreshing) {
                entries_.erase(it);
            }
        });
    // Edits still waiting for their quiet moment are written before the event loop returns.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QObject::connect(application, &QCoreApplication::aboutToQuit, application, [this] { flush(); });
    }
}

void LabelmapAutosave::markStale(const QString& segmentationId, const QList<int>& slices)
{
    const auto it = entries_.constFind(segmentationId);
    if (it != entries_.cend()) it.value()->snapshot.markStale(slices);
}

void LabelmapAutosave::schedule(const QString& segmentationId, const LabelmapSaveWording& wording)
{
    if (segmentationId.isEmpty() || SegmentationService::libraryIsReadOnly()) return;
    subscribe();
    std::shared_ptr<Entry>& stored = entries_[segmentationId];
    if (!stored) stored = std::make_shared<Entry>();
    stored->wording = wording;
    if (!stored->pending) stored->pendingSince.start();
    stored->pending = true;
    stored->discarded = false;
    if (!stored->writing && !stored->refreshing) armQuietTimer(segmentationId, *stored);
}

void LabelmapAutosave::armQuietTimer(const QString& segmentationId, Entry& entry)
{
    const qint64 delay = std::clamp(kLongestDelayMs - entry.pendingSince.elapsed(), qint64(0), kQuietMs);
    const quint64 timer = ++entry.quietTimer;
    QTimer::singleShot(int(delay), QCoreApplication::instance(), [this, segmentationId, timer] {
        const auto it = entries_.constFind(segmentationId);
        if (it == entries_.cend()) return;
        const Entry& current = *it.value();
        if (current.quietTimer != timer || !current.pending || current.writing || current.refreshing) return;
        startRefresh(segmentationId);
    });
}

void LabelmapAutosave::discard(const QString& segmentationId, const QString& path)
{
    // A write of the file that is queued but not yet running is dropped by this newer place
    // in its order.
    if (!path.isEmpty()) reserveLabelmapWrite(path);
    const auto it = entries_.find(segmentationId);
    if (it == entries_.end()) return;
    Entry& entry = *it.value();
    entry.pending = false;
    entry.snapshot.clear();
    if (entry.writing || entry.refreshing) {
        entry.discarded = true;
        entry.discardedPath = path;
    } else {
        entries_.erase(it);
    }
}

void LabelmapAutosave::startRefresh(const QString& segmentationId)
{
    entries_[segmentationId]->refreshing = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [this, segmentationId] { refreshStep(segmentationId); });
}

void LabelmapAutosave::refreshStep(const QString& segmentationId)
{
    QElapsedTimer step;
    step.start();
    const qint64 stepCpu = common::utils::threadCpuTimeNs();
    const auto recordStep = qScopeGuard([&] {
        longestStepNs_ = std::max(longestStepNs_, step.nsecsElapsed());
        longestStepCpuNs_ = std::max(longestStepCpuNs_, common::utils::threadCpuTimeNs() - stepCpu);
    });
    const auto it = entries_.find(segmentationId);
    if (it == entries_.end()) return;
    const std::shared_ptr<Entry> keep = it.value();
    Entry& entry = *keep;
    entry.refreshing = false;
    if (entry.discarded || !entry.pending || !followLiveLabelmap(segmentationId, entry)) {
        // Deleted, or the labelmap went or lost its voxels since the request: nothing to write.
        entry.pending = false;
        if (!entry.writing) entries_.remove(segmentationId);
        return;
    }
    std::function<void(int)> copied;
    if (sliceCopiedListener_) {
        copied = [listener = sliceCopiedListener_, segmentationId](int slice) { listener(segmentationId, slice); };
    }
    switch (entry.snapshot.refresh(stepBudgetNs_, false, copied)) {
    case LabelmapSnapshot::Step::Yielded: startRefresh(segmentationId); return;
    case LabelmapSnapshot::Step::NeedsMemory: prepareBuffers(segmentationId, entry); return;
    case LabelmapSnapshot::Step::Current: startWrite(segmentationId, entry); return;
    }
}

// Points the snapshot at the segmentation's live volume labelmap; false when it has none with
// all its voxels.
bool LabelmapAutosave::followLiveLabelmap(const QString& segmentationId, Entry& entry) const
{
    const seg::VolumeLabelmapData* volume =
        seg::SegmentationStateManager::instance().volumeLabelmapData(segmentationId);
    const qint64 count = volume ? seg::labelmapVoxelCount(volume->dimensions) : 0;
    if (count <= 0 || volume->scalarData.size() != count) return false;
    entry.snapshot.follow(volume->scalarData.constData(), volume->dimensions);
    return true;
}

// The refresh goes on once the buffers it asked for are made.
void LabelmapAutosave::prepareBuffers(const QString& segmentationId, Entry& entry)
{
    entry.refreshing = true;
    const qsizetype values = entry.snapshot.sliceValues();
    const int spares = entry.snapshot.sparesWanted();
    const bool zero = entry.snapshot.zeroWanted();
    QtConcurrent::run(&bufferThread(), [values, spares, zero] {
        return LabelmapSnapshot::prepareBuffers(values, spares, zero);
    }).then(QCoreApplication::instance(), [this, segmentationId](QFuture<LabelmapSnapshot::Buffers> made) {
        // Taken out of the future, so that no copy of the buffers stays shared with it.
        LabelmapSnapshot::Buffers buffers = made.takeResult();
        const auto it = entries_.constFind(segmentationId);
        if (it == entries_.cend()) return;
        it.value()->snapshot.addBuffers(std::move(buffers));
        refreshStep(segmentationId);
    });
}

LabelmapWriteRequest LabelmapAutosave::takeWriteRequest(const QString& segmentationId, Entry& entry)
{
    const seg::SegmentationStateManager& manager = seg::SegmentationStateManager::instance();
    const auto stored = manager.state().segmentations.constFind(segmentationId);
    const SegmentationService& service = SegmentationService::instance();
    LabelmapWriteRequest request;
    request.finalPath = service.segmentationLabelmapFilePath(segmentationId);
    request.segmentationId = segmentationId;
    request.input.path = request.finalPath;
    request.input.width = entry.snapshot.dimensions()[0];
    request.input.height = entry.snapshot.dimensions()[1];
    request.input.depth = entry.snapshot.dimensions()[2];
    request.input.voxelSlices = entry.snapshot.slices(); // shares each slice; no voxel is copied
    request.input.grid = labelmapGrid(segmentationId, entry.snapshot.dimensions());
    if (stored != manager.state().segmentations.cend() && stored.value()) {
        request.input.labels = service.segmentListItems(*stored.value());
    }
    request.ticket = reserveLabelmapWrite(request.finalPath);
    entry.pending = false;
    ++writesStarted_;
    return request;
}

void LabelmapAutosave::startWrite(const QString& segmentationId, Entry& entry)
{
    LabelmapWriteRequest request = takeWriteRequest(segmentationId, entry);
    entry.writing = true;
    const QString path = request.finalPath;
    startLabelmapSaveTask(std::move(request), entry.wording)
        .then(QCoreApplication::instance(),
              [this, segmentationId, path](bool written) { writeFinished(segmentationId, path, written); });
}

void LabelmapAutosave::writeFinished(const QString& segmentationId, const QString& path, bool written)
{
    const auto it = entries_.find(segmentationId);
    if (it == entries_.end()) return;
    Entry& entry = *it.value();
    entry.writing = false;
    entry.lastWriteFailed = !written;
    if (entry.discarded) {
        // The segmentation was deleted while its file was being written.
        if (!entry.discardedPath.isEmpty()) QFile::remove(entry.discardedPath);
        entries_.erase(it);
        return;
    }
    if (entry.pending) {
        armQuietTimer(segmentationId, entry);
    } else if (!seg::SegmentationStateManager::instance().hasSegmentation(segmentationId)) {
        entries_.erase(it);
    }
    // Last: the listener may show a notice that runs the event loop.
    if (!written && failureListener_) {
        const FailureListener listener = failureListener_;
        listener(segmentationId, path);
    }
}

void LabelmapAutosave::flush()
{
    QStringList unsaved;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
        if (it.value()->pending && !it.value()->discarded) unsaved.append(it.key());
    }
    for (const QString& segmentationId : unsaved) {
        const std::shared_ptr<Entry> keep = entries_.value(segmentationId);
        Entry& entry = *keep;
        ++entry.quietTimer;
        if (!followLiveLabelmap(segmentationId, entry)) {
            entry.pending = false;
            continue;
        }
        entry.snapshot.refresh(kNoBudget, true);
        // Written here and now; a write of the file still running on the pool is older, so
        // this one waits for it and lands last.
        entry.lastWriteFailed = !runLabelmapSaveTask(takeWriteRequest(segmentationId, entry), entry.wording);
    }
}

bool LabelmapAutosave::lastWriteFailed(const QString& segmentationId) const
{
    const auto it = entries_.constFind(segmentationId);
    return it != entries_.cend() && !it.value()->discarded && it.value()->lastWriteFailed;
}

} // namespace services
