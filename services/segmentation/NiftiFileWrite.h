#pragma once

// Writing a labelmap file's bytes: plain or as one gzip stream, always through a temporary
// file in the target's folder that replaces the target with one atomic rename, so a reader
// sees either the previous file or the complete new one.
#include <QString>

#include <functional>

namespace services::nifti {

// Largest piece handed to one gzwrite call: its length must fit in an int.
inline constexpr qint64 kMaxGzipWriteChunk = qint64(1) << 30;

// Hands data to write in pieces of at most maxChunk bytes, each starting where the previous
// write ended, until all is written. write returns the bytes it took, 0 or less on failure.
// False when a write failed.
bool writeInChunks(const char* data, qint64 size, qint64 maxChunk,
                   const std::function<qint64(const char*, qint64)>& write);

// Takes the next bytes of the file; false when they could not be written.
using ByteSink = std::function<bool(const char* data, qint64 size)>;
// Hands the file's bytes to the sink in order; false as soon as the sink refuses some.
using ByteProducer = std::function<bool(const ByteSink& sink)>;

// Writes the produced bytes to path (gzip-compressed at zlib's default level when gzip is
// set). Plain: throws "dialog.niftiExport.error.writeFileFailed" when the file cannot be
// opened, returns false when a write or the final sync and rename fail.
// Gzip: throws "dialog.niftiExport.error.writeGzipFileFailed" (cannot open, sync or rename),
// "dialog.niftiExport.error.gzipWriteInterrupted" or "dialog.niftiExport.error.gzipCloseFailed".
// On any failure the previous file at path stays as it was and no temporary file remains.
bool writeFileAtomically(const QString& path, bool gzip, const ByteProducer& produce);

} // namespace services::nifti
