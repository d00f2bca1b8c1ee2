#pragma once

// The autosave's copy of one volume labelmap, slice by slice, for writers that read it on the
// thread pool while painting goes on. An edit only marks the slices it names as stale; a refresh
// copies the stale slices from the live labelmap in steps of bounded time, each slice whole within
// one step, so a slice painted again after its copy is simply copied again before the next write.
// All-zero slices share one buffer.
//
// Fresh memory is expensive to touch (every page faults in and is cleared), so a refresh never
// takes it on the GUI thread: a slice is copied into its own buffer when no write reads it any
// more, else into a spare one (buffers that writes have let go of), and when there is none the
// refresh stops and asks for zero-filled buffers, which prepareBuffers() makes on another thread.

#include <QList>
#include <QSet>
#include <QtGlobal>

#include <array>
#include <functional>

namespace services {

class LabelmapSnapshot {
public:
    enum class Step {
        Current,     // every slice matches the live labelmap
        Yielded,     // the time was up with slices still stale
        NeedsMemory, // stale slices wait for buffers (buffersWanted())
    };

    // Buffers made off the GUI thread: the shared all-zero slice when asked for, and spares.
    struct Buffers {
        qsizetype sliceValues = 0;
        QList<int> zero;
        QList<QList<int>> spares;
    };
    static Buffers prepareBuffers(qsizetype sliceValues, int spareCount, bool withZero);

    // Follows the live labelmap of `dimensions` at `source` for the refreshes of this turn; a
    // buffer or layout other than the last one makes every slice stale.
    void follow(const int* source, const std::array<int, 3>& dimensions);
    // Marks the depth slices as stale; an empty list marks them all.
    void markStale(const QList<int>& slices);
    // Copies stale slices for at most budgetNs of wall time (at least one slice). With
    // mayAllocate, buffers that are missing are allocated here and the result is Current.
    // `copied` is told each slice copied.
    Step refresh(qint64 budgetNs, bool mayAllocate, const std::function<void(int)>& copied = {});

    // What a refresh that needs memory asks for.
    int sparesWanted() const;
    bool zeroWanted() const { return zero_.size() != sliceValues_; }
    qsizetype sliceValues() const { return sliceValues_; }
    // Takes buffers made for the current layout; others are dropped.
    void addBuffers(Buffers&& buffers);

    const std::array<int, 3>& dimensions() const { return dimensions_; }
    // The slices, shared: handing them to a write copies no voxel.
    const QList<QList<int>>& slices() const { return slices_; }
    void clear();

private:
    bool copySlice(int z, bool mayAllocate);
    // A buffer no write reads, from the spares; null when there is none.
    QList<int>* detachedSpare();
    void keepSpare(QList<int>&& buffer);

    const int* source_ = nullptr;
    std::array<int, 3> dimensions_{0, 0, 0};
    qsizetype sliceValues_ = 0;
    QList<QList<int>> slices_; // depth slices of width * height voxels
    QList<int> zero_;          // shared by every all-zero slice
    QList<QList<int>> spares_; // buffers of old slices; writes may still read some
    QSet<int> stale_;
    bool allStale_ = true;
    int missing_ = 0; // slices the last refresh found no buffer for
};

} // namespace services
