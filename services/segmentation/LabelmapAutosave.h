#pragma once

// Autosave of labelmap files after edits, without stalling the GUI thread and without a
// write per stroke. A request starts a write once the edits have paused for a moment (or
// once the first unsaved request is a few seconds old, so a long painting session still
// saves regularly). For each segmentation it keeps a per-slice snapshot of the volume
// labelmap (LabelmapSnapshot): a data-modified event only marks the slices it names as
// stale, and before a write the stale slices are copied on the GUI thread in short steps
// between other events, into memory prepared on another thread. The write starts once no
// slice is stale, so it holds every stroke made before it started. The writer then reads
// the snapshot on the thread pool while painting goes on. One write per segmentation runs
// at a time; requests made while it runs fold into one more write of the newest voxels.
// When the application quits, what is still unsaved is written before the event loop
// returns.

#include "services/segmentation/LabelmapSaveTask.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

namespace services {

class LabelmapAutosave {
public:
    static LabelmapAutosave& instance();

    LabelmapAutosave(const LabelmapAutosave&) = delete;
    LabelmapAutosave& operator=(const LabelmapAutosave&) = delete;

    // Writes the segmentation's volume labelmap to its stored file soon, logging with the
    // wording. GUI thread.
    void schedule(const QString& segmentationId, const LabelmapSaveWording& wording);
    // The segmentation was deleted with its file at path: nothing more is written for it, and
    // a write already running has its file removed when it ends.
    void discard(const QString& segmentationId, const QString& path);
    // Writes every segmentation with an unsaved request now, on the calling thread, with its
    // newest voxels; returns when the files are written. Runs when the application is about
    // to quit. GUI thread.
    void flush();
    // Whether the last write of the segmentation's file failed, so that its voxels are not
    // stored. GUI thread.
    bool lastWriteFailed(const QString& segmentationId) const;

    // Called on the GUI thread after a write of a segmentation's file failed, with its id and
    // the file's path; the voxels then live only in memory until a later write succeeds.
    using FailureListener = std::function<void(const QString& segmentationId, const QString& path)>;
    void setFailureListener(FailureListener listener) { failureListener_ = std::move(listener); }

    // Writes started so far, and whether nothing is pending or running (tests, benchmarks).
    int writesStarted() const { return writesStarted_; }
    bool isIdle() const;
    // The longest time one snapshot step took on the GUI thread, and the most CPU time the
    // thread spent in one, in nanoseconds (benchmarks).
    qint64 longestStepNs() const { return longestStepNs_; }
    qint64 longestStepCpuNs() const { return longestStepCpuNs_; }
    // GUI-thread time one snapshot step may take before it yields to the event loop; at least
    // one slice is copied per step.
    static constexpr qint64 kDefaultStepBudgetNs = 4'000'000;
    // Tests: the time one snapshot step may take (0: one slice per step), and a listener told
    // each slice copied into a snapshot.
    void setStepBudgetNs(qint64 budgetNs) { stepBudgetNs_ = budgetNs; }
    using SliceCopiedListener = std::function<void(const QString& segmentationId, int slice)>;
    void setSliceCopiedListener(SliceCopiedListener listener) { sliceCopiedListener_ = std::move(listener); }

    ~LabelmapAutosave();

private:
    LabelmapAutosave();
    struct Entry;

    void subscribe();
    void markStale(const QString& segmentationId, const QList<int>& slices);
    void armQuietTimer(const QString& segmentationId, Entry& entry);
    void startRefresh(const QString& segmentationId);
    void refreshStep(const QString& segmentationId);
    bool followLiveLabelmap(const QString& segmentationId, Entry& entry) const;
    void prepareBuffers(const QString& segmentationId, Entry& entry);
    LabelmapWriteRequest takeWriteRequest(const QString& segmentationId, Entry& entry);
    void startWrite(const QString& segmentationId, Entry& entry);
    void writeFinished(const QString& segmentationId, const QString& path, bool written);

    struct Subscriptions;
    std::unique_ptr<Subscriptions> subscriptions_;
    QHash<QString, std::shared_ptr<Entry>> entries_;
    FailureListener failureListener_;
    int writesStarted_ = 0;
    qint64 longestStepNs_ = 0;
    qint64 longestStepCpuNs_ = 0;
    qint64 stepBudgetNs_ = kDefaultStepBudgetNs;
    SliceCopiedListener sliceCopiedListener_;
};

} // namespace services
