#pragma once

// Autosave of labelmap files after edits, without stalling the GUI thread and without a
// write per stroke. For each segmentation it keeps a per-slice snapshot of the volume
// labelmap: a data-modified event only marks the slices it names as stale, and before a
// write the stale slices are copied on the GUI thread in small steps between other events
// (all-zero slices share one buffer). The writer then reads the snapshot on the thread pool
// while painting goes on. One write per segmentation runs at a time; requests made while it
// runs fold into one more write of the newest voxels.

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

    // Called on the GUI thread after a write of a segmentation's file failed, with its id and
    // the file's path; the voxels then live only in memory until a later write succeeds.
    using FailureListener = std::function<void(const QString& segmentationId, const QString& path)>;
    void setFailureListener(FailureListener listener) { failureListener_ = std::move(listener); }

    // Writes started so far, and whether nothing is pending or running (tests, benchmarks).
    int writesStarted() const { return writesStarted_; }
    bool isIdle() const;
    // The longest GUI-thread time one snapshot step took, in nanoseconds (benchmarks).
    qint64 longestStepNs() const { return longestStepNs_; }

    ~LabelmapAutosave();

private:
    LabelmapAutosave();
    struct Entry;

    void subscribe();
    void markStale(const QString& segmentationId, const QList<int>& slices);
    void startRefresh(const QString& segmentationId);
    void refreshStep(const QString& segmentationId);
    void startWrite(const QString& segmentationId, Entry& entry);
    void writeFinished(const QString& segmentationId, const QString& path, bool written);

    struct Subscriptions;
    std::unique_ptr<Subscriptions> subscriptions_;
    QHash<QString, std::shared_ptr<Entry>> entries_;
    FailureListener failureListener_;
    int writesStarted_ = 0;
    qint64 longestStepNs_ = 0;
};

} // namespace services
