/*
 * Writes a file's bytes through QSaveFile, so the target is replaced only when commit succeeds.
 * The bytes go either straight to the file or through a zlib gzip stream opened on a duplicate of
 * the temporary file's descriptor. The caller's ByteProducer pushes bytes into a sink. The plain
 * path reports a failed write by returning false, and the gzip path by throwing an error key.
 * writeInChunks splits large pieces so that each gzwrite length fits its int return value.
 */
#include "services/segmentation/NiftiFileWrite.h"

#include <QSaveFile>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

#include <unistd.h>

namespace services::nifti {
namespace {

static_assert(kMaxGzipWriteChunk <= INT_MAX, "gzwrite returns the written length as an int");

constexpr unsigned kGzipBufferSize = 1u << 20;

[[noreturn]] void fail(const char* key)
{
    throw std::runtime_error(key);
}

bool writePlain(QSaveFile& file, const ByteProducer& produce)
{
    if (!file.open(QIODevice::WriteOnly)) fail("dialog.niftiExport.error.writeFileFailed");
    const bool written = produce([&file](const char* data, qint64 size) { return file.write(data, size) == size; });
    if (!written) {
        // Returns without commit: an uncommitted QSaveFile removes its temporary file, so the
        // target keeps its old contents.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool writeGzip(QSaveFile& file, const ByteProducer& produce)
{
    if (!file.open(QIODevice::WriteOnly)) fail("dialog.niftiExport.error.writeGzipFileFailed");
    // zlib writes through its own descriptor of the temporary file; the save file then
    // syncs it and renames it over the target.
    const int descriptor = ::dup(file.handle());
    gzFile gz = descriptor >= 0 ? gzdopen(descriptor, "wb") : nullptr;
    if (gz == nullptr) {
        if (descriptor >= 0) ::close(descriptor);
        file.cancelWriting();
        fail("dialog.niftiExport.error.writeGzipFileFailed");
    }
    // Set before the first gzwrite, as zlib requires. It gives a larger buffer than zlib's
    // default.
    gzbuffer(gz, kGzipBufferSize);
    const auto gzipWrite = [gz](const char* piece, qint64 length) -> qint64 {
        return gzwrite(gz, piece, unsigned(length));
    };
    const bool written = produce([&gzipWrite](const char* data, qint64 size) {
        return writeInChunks(data, size, kMaxGzipWriteChunk, gzipWrite);
    });
    // gzclose flushes the last compressed bytes and closes the duplicate descriptor. It runs
    // before either check, so the descriptor is closed on every path.
    const int closed = gzclose(gz);
    if (!written) {
        file.cancelWriting();
        fail("dialog.niftiExport.error.gzipWriteInterrupted");
    }
    if (closed != Z_OK) {
        file.cancelWriting();
        fail("dialog.niftiExport.error.gzipCloseFailed");
    }
    if (!file.commit()) fail("dialog.niftiExport.error.writeGzipFileFailed");
    return true;
}

} // namespace

bool writeInChunks(const char* data, qint64 size, qint64 maxChunk,
                   const std::function<qint64(const char*, qint64)>& write)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 written = write(data + done, std::min(size - done, maxChunk));
        // A write that takes no bytes counts as failure, which keeps the loop from spinning. For
        // example, 3 GiB with a 1 GiB maxChunk takes three full calls.
        if (written <= 0) return false;
        done += written;
    }
    return true;
}

bool writeFileAtomically(const QString& path, bool gzip, const ByteProducer& produce)
{
    QSaveFile file(path);
    return gzip ? writeGzip(file, produce) : writePlain(file, produce);
}

} // namespace services::nifti
