#pragma once

#include "services/standalone/StandaloneDicomImportSupport.h"
#include "services/standalone/StandaloneDicomInstanceRecord.h"

#include <QString>

#include <memory>

namespace services::standalone::importing {

class ImportJournal;

// Stores what an import has read: copies each file into the managed store and writes its rows,
// in batches, on a thread of its own, so the import reads the next files meanwhile. A batch is
// noted in the import's journal before its files are copied and written in one transaction
// (each file's rows whole or not at all), holding the store against deletions and other imports.
class ImportBatchStore {
public:
    ImportBatchStore(const QString& managedRoot, ImportJournal& journal);
    ~ImportBatchStore();
    ImportBatchStore(const ImportBatchStore&) = delete;
    ImportBatchStore& operator=(const ImportBatchStore&) = delete;

    // Queues a read file; a full or old batch goes to the writer (waiting while it is behind).
    void add(const QString& candidate, StandaloneDicomInstanceRecord record);
    // Hands the waiting batch to the writer once it is old, however few files it holds.
    void poll();

    struct Outcome {
        int importedFileCount = 0;
        int failedFileCount = 0;
        SeriesSnapshot before; // the series the import touched, as they were before it
    };
    // Stores what is left, waits for the writer and returns what it did.
    Outcome finish();

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

} // namespace services::standalone::importing
