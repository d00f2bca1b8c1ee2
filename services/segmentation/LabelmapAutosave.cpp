#include "services/segmentation/LabelmapAutosave.h"

#include "render/core/RenderingEngine.h"
#include "render/events/RenderEventTarget.h"
#include "render/tools/stateManagement/segmentation/SegmentationEvents.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/segmentation/SegmentationLabelmapGrid.h"
#include "services/segmentation/SegmentationService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <array>
#include <limits>

namespace services {
namespace {

namespace seg = render::tools::stateManagement::segmentation;

// A write starts once no request came for this long...
constexpr qint64 kQuietMs = 300;
// ...or once the oldest unsaved request is this old, whichever comes first.
constexpr qint64 kLongestDelayMs = 2000;
// GUI-thread time one refresh step may spend copying slices before it yields to the event
// loop; at least one slice is copied per step.
constexpr qint64 kStepBudgetNs = 6'000'000;
constexpr qint64 kNoBudget = std::numeric_limits<qint64>::max();

} // namespace

struct LabelmapAutosave::Entry {
    // What the snapshot was taken from; another buffer or layout means all slices are stale.
    const int* source = nullptr;
    std::array<int, 3> dimensions{0, 0, 0};
    QList<QList<int>> slices; // depth slices of width * height voxels
    QList<int> zeroSlice;     // shared by every all-zero slice
    QSet<int> stale;
    bool allStale = true;
    LabelmapSaveWording wording;
    bool pending = false;    // a write was asked for and has not started yet
    QElapsedTimer pendingSince; // the oldest request the pending write answers
    quint64 quietTimer = 0;  // the armed quiet timer; older timers do nothing
    bool refreshing = false; // a refresh step is posted
    bool writing = false;    // a write task runs
    bool discarded = false;
    QString discardedPath;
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
                it.value()->slices.clear();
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
    if (it == entries_.cend()) return;
    Entry& entry = *it.value();
    if (slices.isEmpty()) {
        entry.allStale = true;
        return;
    }
    for (const int slice : slices) entry.stale.insert(slice);
}

void LabelmapAutosave::schedule(const QString& segmentationId, const LabelmapSaveWording& wording)
{
    if (segmentationId.isEmpty()) return;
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
    entry.slices.clear();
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
    const auto recordStep = qScopeGuard([&] { longestStepNs_ = std::max(longestStepNs_, step.nsecsElapsed()); });
    const auto it = entries_.find(segmentationId);
    if (it == entries_.end()) return;
    const std::shared_ptr<Entry> keep = it.value();
    Entry& entry = *keep;
    entry.refreshing = false;
    if (entry.discarded || !entry.pending || !copyStaleSlices(segmentationId, entry, 0)) {
        // Deleted, or the labelmap went or lost its voxels since the request: nothing to write.
        entry.pending = false;
        if (!entry.writing) entries_.remove(segmentationId);
        return;
    }
    copyStaleSlices(segmentationId, entry, kStepBudgetNs);
    if (!entry.stale.isEmpty()) {
        startRefresh(segmentationId);
        return;
    }
    startWrite(segmentationId, entry);
}

// Brings the snapshot's stale slices up to date from the live labelmap, for at most budgetNs
// (at least one slice when budgetNs > 0; none, only the layout check, for 0). False when the
// segmentation has no volume labelmap with all its voxels.
bool LabelmapAutosave::copyStaleSlices(const QString& segmentationId, Entry& entry, qint64 budgetNs) const
{
    const seg::VolumeLabelmapData* volume =
        seg::SegmentationStateManager::instance().volumeLabelmapData(segmentationId);
    const qint64 count = volume ? seg::labelmapVoxelCount(volume->dimensions) : 0;
    if (count <= 0 || volume->scalarData.size() != count) return false;

    const int* source = volume->scalarData.constData();
    if (entry.source != source || entry.dimensions != volume->dimensions) {
        entry.source = source;
        entry.dimensions = volume->dimensions;
        entry.slices.clear();
        entry.allStale = true;
    }
    const int depth = volume->dimensions[2];
    const qsizetype sliceSize = qsizetype(volume->dimensions[0]) * volume->dimensions[1];
    if (entry.zeroSlice.size() != sliceSize) entry.zeroSlice = QList<int>(sliceSize, 0);
    if (entry.slices.size() != depth) entry.slices = QList<QList<int>>(depth, entry.zeroSlice);
    if (entry.allStale) {
        entry.allStale = false;
        entry.stale.clear();
        for (int z = 0; z < depth; ++z) entry.stale.insert(z);
    }
    if (budgetNs <= 0) return true;

    QElapsedTimer budget;
    budget.start();
    QList<int> order(entry.stale.cbegin(), entry.stale.cend());
    std::sort(order.begin(), order.end());
    for (const int z : order) {
        entry.stale.remove(z);
        if (z < 0 || z >= depth) continue;
        const int* begin = source + qsizetype(z) * sliceSize;
        const int* end = begin + sliceSize;
        QList<int>& slice = entry.slices[z];
        if (std::all_of(begin, end, [](int value) { return value == 0; })) {
            slice = entry.zeroSlice;
        } else if (slice.isDetached() && slice.size() == sliceSize) {
            // No write reads this slice any more: reuse its memory, which is already mapped.
            std::copy(begin, end, slice.data());
        } else {
            slice = QList<int>(begin, end);
        }
        if (budget.nsecsElapsed() > budgetNs) break;
    }
    return true;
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
    request.input.width = entry.dimensions[0];
    request.input.height = entry.dimensions[1];
    request.input.depth = entry.dimensions[2];
    request.input.voxelSlices = entry.slices; // shares each slice; no voxel is copied
    request.input.grid = labelmapGrid(segmentationId, entry.dimensions);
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
        if (!copyStaleSlices(segmentationId, entry, kNoBudget)) {
            entry.pending = false;
            continue;
        }
        // Written here and now; a write of the file still running on the pool is older, so
        // this one waits for it and lands last.
        runLabelmapSaveTask(takeWriteRequest(segmentationId, entry), entry.wording);
    }
}

} // namespace services
