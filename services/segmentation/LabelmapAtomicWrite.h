#pragma once

// Writing the stored labelmap file of a segmentation from a pool thread. Each write goes to
// a temporary file of its own in the final file's folder that replaces the final file with
// one atomic rename, and writes of one file land in the order their voxels were captured:
// a write that an already captured newer one makes stale is dropped, so the newest content
// always lands last.

#include "services/segmentation/NiftiLabelmapExport.h"

#include <QString>

#include <functional>
#include <memory>

namespace services {

namespace detail {
struct LabelmapFileOrder;
} // namespace detail

// A place in the write order of one labelmap file. Take it where the voxels to write are
// captured (the GUI thread), before the write is handed to another thread.
class LabelmapWriteTicket {
public:
    LabelmapWriteTicket() = default;
    bool isValid() const { return order_ != nullptr; }
    quint64 sequence() const { return sequence_; }

private:
    friend LabelmapWriteTicket reserveLabelmapWrite(const QString& finalPath);
    friend class LabelmapWriteAccess;
    std::shared_ptr<detail::LabelmapFileOrder> order_;
    quint64 sequence_ = 0;
};

// The next place in the write order of finalPath; invalid for an empty path.
LabelmapWriteTicket reserveLabelmapWrite(const QString& finalPath);

enum class LabelmapWriteOutcome {
    Written,    // the final file now holds this labelmap
    Superseded, // dropped: a newer write of the same file was reserved and lands instead
    Failed,     // nothing replaced; the previous final file stays as it was
};

// Writes the labelmap to finalPath (the input's own path is not used), creating its folder
// when missing. Waits while another write of the same file runs. Reads the input only, so
// its voxels may be a shared snapshot that other threads also read. A writer error
// (std::runtime_error with a "dialog.niftiExport.error." key) passes to the caller, with
// the previous final file intact.
LabelmapWriteOutcome writeLabelmapAtomically(const segmentationExport::NiftiLabelmapExportInput& input,
                                             const QString& finalPath, const LabelmapWriteTicket& ticket);

// The same with a place in the order taken now; true when the file was written or a newer
// write took its place.
bool writeLabelmapAtomically(const segmentationExport::NiftiLabelmapExportInput& input, const QString& finalPath);

// Removes finalPath after every write of it reserved so far: those not yet running are
// dropped, and a running one is let finish first. Returns at once; the file is removed on
// this thread when no write of it runs, else on the global thread pool when the running write
// ends. A write reserved after this call is not affected.
void removeLabelmapFileAfterWrites(const QString& finalPath);

// For tests: called on the writing thread when a write of finalPath has its turn, before it
// writes anything. Empty by default.
void setLabelmapWriteStartHook(std::function<void(const QString& finalPath)> hook);

} // namespace services
