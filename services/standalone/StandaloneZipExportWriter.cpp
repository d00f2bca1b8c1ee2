/*
 * Writes a list of files into a classic zip archive with 32-bit fields and no ZIP64 records, and
 * maps its error codes to message keys. buildExportEntries gives each readable file a unique name
 * inside the archive. writeArchive then walks the entries in order through one QSaveFile, writing
 * each as a local header, raw deflate data and a data descriptor. Entries up to 16 MiB are
 * deflated ahead of time on a private pool by ParallelCompressor and written whole, while larger
 * ones are streamed in 64 KiB chunks. Each entry leaves a DirectoryRecord behind, and these
 * records feed the central directory and end record. Any failure cancels the save-file, so zipPath
 * is replaced only by a complete archive.
 */
#include "services/standalone/StandaloneZipExportWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace services::standalone {

QString standaloneDicomExportErrorKey(int errorCode)
{
    // The table is indexed by the numeric error code, so its order must match
    // StandaloneDicomExportErrorCode; slot 0 is None and has no key.
    static const std::array<const char*, 13> names = {
        nullptr,
        "invalidParameters",
        "zipCompressorInitFailed",
        "readDicomFileFailed",
        "compressDicomFileFailed",
        "writeZipFileFailed",
        "zip32LimitExceeded",
        "noExportableDicomFiles",
        "createZipFileFailed",
        "writeZipLocalHeaderFailed",
        "writeZipDescriptorFailed",
        "writeZipCentralDirectoryFailed",
        "saveZipFileFailed",
    };
    // Code 0 and anything outside 1..12 give an empty string instead of reading past the table.
    // For example, 6 gives "dialog.exportSeries.error.zip32LimitExceeded".
    if (errorCode <= 0 || errorCode >= static_cast<int>(names.size())) {
        return {};
    }
    return QStringLiteral("dialog.exportSeries.error.") + QLatin1String(names[errorCode]);
}

namespace zip {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::uint32_t kCentralRecordSignature = 0x02014b50;
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kFlags = 0x0808; // data descriptor follows, UTF-8 name
constexpr std::uint16_t kMethodDeflate = 8;
// This is both the read chunk and the deflate output buffer size in the streamed path.
constexpr qint64 kChunkSize = 65536;
// Every offset and size written into a record must stay below 2^32, because the records hold them
// in 32 bits.
constexpr qint64 kZip32Limit = qint64(1) << 32;

// Facts gathered while an entry is written, replayed as its central directory record once all
// entries are done.
struct DirectoryRecord {
    QByteArray name;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint32_t localHeaderOffset = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

// Zip fields are little-endian, so the low byte is appended first; put16(20) appends 0x14 and then
// 0x00.
void put16(QByteArray& out, std::uint16_t value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

void put32(QByteArray& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out.append(static_cast<char>((value >> shift) & 0xFF));
    }
}

// True only when the save-file accepted every byte; a partial or failed write gives false.
bool writeAll(QSaveFile& file, const QByteArray& bytes)
{
    return file.write(bytes) == bytes.size();
}

// Releases the deflate stream on every way out.
struct DeflateStream {
    z_stream stream{};
    // Set only after deflateInit2 succeeds, so deflateEnd is never called on a stream that zlib
    // did not set up.
    bool initialised = false;
    ~DeflateStream()
    {
        if (initialised) {
            deflateEnd(&stream);
        }
    }
};

// The outcome's entryCount stays 0; detail carries the path for the codes that have one.
WriteOutcome failure(StandaloneDicomExportErrorCode code, const QString& detail = {})
{
    WriteOutcome outcome;
    outcome.errorCode = static_cast<int>(code);
    outcome.errorDetail = detail;
    return outcome;
}

// Fills the entry's name, time and offset in record and writes its local file header.
WriteOutcome writeLocalHeader(QSaveFile& archive, const ExportEntry& entry, const QDateTime& modified,
                              DirectoryRecord& record)
{
    record.name = entry.name.toUtf8();
    record.time = dosTime(modified);
    record.date = dosDate(modified);
    // Callers check archive.pos() against 2^32 before calling, so this cast keeps the whole
    // offset.
    record.localHeaderOffset = static_cast<std::uint32_t>(archive.pos());
    // The name length field is 16 bits, so a longer UTF-8 name fails instead of being cut short.
    if (record.name.size() > 0xFFFF) {
        return failure(StandaloneDicomExportErrorCode::WriteZipLocalHeaderFailed);
    }

    QByteArray header;
    // The local header is 30 fixed bytes followed by the name.
    header.reserve(30 + record.name.size());
    put32(header, kLocalHeaderSignature);
    put16(header, kVersion);
    put16(header, kFlags);
    put16(header, kMethodDeflate);
    put16(header, record.time);
    put16(header, record.date);
    put32(header, 0); // CRC-32, compressed and uncompressed size follow in the descriptor
    put32(header, 0);
    put32(header, 0);
    put16(header, static_cast<std::uint16_t>(record.name.size()));
    // The extra field length is 0, so no extra data follows the name.
    put16(header, 0);
    header.append(record.name);
    if (!writeAll(archive, header)) {
        return failure(StandaloneDicomExportErrorCode::WriteZipLocalHeaderFailed);
    }
    return {};
}

// The descriptor is 16 bytes: signature, CRC-32, compressed size and uncompressed size, announced
// by the data-descriptor bit in kFlags.
void writeDescriptor(QSaveFile& archive, const DirectoryRecord& record)
{
    QByteArray descriptor;
    put32(descriptor, kDescriptorSignature);
    put32(descriptor, record.crc);
    put32(descriptor, record.compressedSize);
    put32(descriptor, record.uncompressedSize);
    // A short write here is caught by the save-file, whose commit then fails.
    archive.write(descriptor);
}

// Streams one source file into the archive as local header, deflate data and descriptor,
// holding one input and one output chunk at a time.
WriteOutcome writeStreamedEntry(QSaveFile& archive, const ExportEntry& entry, DirectoryRecord& record)
{
    QFile source(entry.sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        return failure(StandaloneDicomExportErrorCode::ReadDicomFileFailed, entry.sourcePath);
    }
    // This check runs before the header is written: a source of 4 GiB or more, or an archive
    // already past 4 GiB, cannot be described in 32-bit fields.
    if (source.size() >= kZip32Limit || archive.pos() >= kZip32Limit) {
        return failure(StandaloneDicomExportErrorCode::Zip32LimitExceeded);
    }
    // Converted to local time because the DOS time stamp fields carry no time zone.
    const QDateTime modified = QFileInfo(entry.sourcePath).lastModified().toLocalTime();
    if (WriteOutcome header = writeLocalHeader(archive, entry, modified, record); header.errorCode != 0) {
        return header;
    }

    DeflateStream deflater;
    // Window bits of -15 produce raw deflate data with no zlib header or trailer, which is the
    // form zip method 8 stores.
    if (deflateInit2(&deflater.stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return failure(StandaloneDicomExportErrorCode::ZipCompressorInitFailed);
    }
    deflater.initialised = true;

    QByteArray input(kChunkSize, Qt::Uninitialized);
    QByteArray output(kChunkSize, '\0');
    // crc32 with a null buffer returns the starting CRC value, and each chunk read then extends
    // it.
    uLong crc = crc32(0L, Z_NULL, 0);
    qint64 uncompressedSize = 0;
    qint64 compressedSize = 0;
    bool streamEnded = false;
    while (!streamEnded) {
        const qint64 readCount = source.read(input.data(), kChunkSize);
        if (readCount < 0) {
            return failure(StandaloneDicomExportErrorCode::ReadDicomFileFailed, entry.sourcePath);
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(input.constData()), static_cast<uInt>(readCount));
        uncompressedSize += readCount;
        // Z_FINISH is passed on the last chunk, or on an empty read; a zero-byte file reads 0 at
        // once and ends with an empty deflate stream.
        const int flush = source.atEnd() || readCount == 0 ? Z_FINISH : Z_NO_FLUSH;
        deflater.stream.next_in = reinterpret_cast<Bytef*>(input.data());
        deflater.stream.avail_in = static_cast<uInt>(readCount);
        // Deflate is called again while it fills the whole 64 KiB output buffer, because a full
        // buffer may mean more output is pending. With Z_FINISH this repeats until Z_STREAM_END.
        do {
            deflater.stream.next_out = reinterpret_cast<Bytef*>(output.data());
            deflater.stream.avail_out = static_cast<uInt>(kChunkSize);
            const int result = deflate(&deflater.stream, flush);
            if (result == Z_STREAM_END) {
                streamEnded = true;
            } else if (result == Z_BUF_ERROR && flush != Z_FINISH) {
                // No progress was possible: the output buffer was filled exactly last time
                // and nothing is left to do until more input arrives.
                break;
            } else if (result != Z_OK) {
                return failure(StandaloneDicomExportErrorCode::CompressDicomFileFailed, entry.sourcePath);
            }
            // This is what the call wrote into the buffer; for example, 1000 bytes of avail_out
            // left means 64536 bytes are appended.
            const qint64 produced = kChunkSize - deflater.stream.avail_out;
            if (produced > 0) {
                if (archive.write(output.constData(), produced) != produced) {
                    return failure(StandaloneDicomExportErrorCode::WriteZipFileFailed);
                }
                compressedSize += produced;
            }
        } while (deflater.stream.avail_out == 0 && !streamEnded);
        // Checked after every chunk, so a file that grew after the size check still stops at the
        // 32-bit limit instead of wrapping the fields.
        if (uncompressedSize >= kZip32Limit || compressedSize >= kZip32Limit) {
            return failure(StandaloneDicomExportErrorCode::Zip32LimitExceeded);
        }
    }

    // The loop stops on any size of 2^32 or more, so these casts keep the full values.
    record.crc = static_cast<std::uint32_t>(crc);
    record.compressedSize = static_cast<std::uint32_t>(compressedSize);
    record.uncompressedSize = static_cast<std::uint32_t>(uncompressedSize);
    writeDescriptor(archive, record);
    return {};
}

// One entry read whole and deflated in memory, ready to be written in its turn.
struct CompressedEntry {
    WriteOutcome failure;
    QDateTime modified;
    QByteArray deflated;
    std::uint32_t crc = 0;
    qint64 uncompressedSize = 0;
};

// Runs on the compressor's pool and never writes to the archive; every failure is kept in
// compressed.failure and reported when the entry's turn comes.
CompressedEntry compressInMemory(const ExportEntry& entry)
{
    CompressedEntry compressed;
    QFile source(entry.sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        compressed.failure = failure(StandaloneDicomExportErrorCode::ReadDicomFileFailed, entry.sourcePath);
        return compressed;
    }
    compressed.modified = QFileInfo(entry.sourcePath).lastModified().toLocalTime();
    // The whole file is read at once. Only entries measured at 16 MiB or less when the compressor
    // was built take this path.
    const QByteArray input = source.readAll();
    if (source.error() != QFileDevice::NoError) {
        compressed.failure = failure(StandaloneDicomExportErrorCode::ReadDicomFileFailed, entry.sourcePath);
        return compressed;
    }
    // This check keeps the uInt casts below, and the 32-bit sizes in the records, exact.
    if (input.size() >= kZip32Limit) {
        compressed.failure = failure(StandaloneDicomExportErrorCode::Zip32LimitExceeded);
        return compressed;
    }
    compressed.uncompressedSize = input.size();
    compressed.crc = static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0),
                                                      reinterpret_cast<const Bytef*>(input.constData()),
                                                      static_cast<uInt>(input.size())));

    DeflateStream deflater;
    if (deflateInit2(&deflater.stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        compressed.failure = failure(StandaloneDicomExportErrorCode::ZipCompressorInitFailed);
        return compressed;
    }
    deflater.initialised = true;
    // deflateBound gives an upper bound on the output for this input, so a single Z_FINISH call is
    // expected to reach Z_STREAM_END; any other result counts as a failure.
    compressed.deflated.resize(qsizetype(deflateBound(&deflater.stream, uLong(input.size()))));
    deflater.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    deflater.stream.avail_in = static_cast<uInt>(input.size());
    deflater.stream.next_out = reinterpret_cast<Bytef*>(compressed.deflated.data());
    deflater.stream.avail_out = static_cast<uInt>(compressed.deflated.size());
    if (deflate(&deflater.stream, Z_FINISH) != Z_STREAM_END) {
        compressed.failure = failure(StandaloneDicomExportErrorCode::CompressDicomFileFailed, entry.sourcePath);
        return compressed;
    }
    // total_out is the real deflated length, and the unused rest of the bound-sized buffer is
    // dropped.
    compressed.deflated.truncate(qsizetype(deflater.stream.total_out));
    return compressed;
}

WriteOutcome writeCompressedEntry(QSaveFile& archive, const ExportEntry& entry, const CompressedEntry& compressed,
                                  DirectoryRecord& record)
{
    // Failures from the pool surface here in archive order, so the error reported belongs to the
    // first failing entry.
    if (compressed.failure.errorCode != 0) return compressed.failure;
    // The position is checked before the header is written, which keeps localHeaderOffset within
    // 32 bits.
    if (archive.pos() >= kZip32Limit || compressed.deflated.size() >= kZip32Limit) {
        return failure(StandaloneDicomExportErrorCode::Zip32LimitExceeded);
    }
    if (WriteOutcome header = writeLocalHeader(archive, entry, compressed.modified, record); header.errorCode != 0) {
        return header;
    }
    if (!writeAll(archive, compressed.deflated)) {
        return failure(StandaloneDicomExportErrorCode::WriteZipFileFailed);
    }
    record.crc = compressed.crc;
    record.compressedSize = static_cast<std::uint32_t>(compressed.deflated.size());
    record.uncompressedSize = static_cast<std::uint32_t>(compressed.uncompressedSize);
    writeDescriptor(archive, record);
    return {};
}

// Entries up to this size are compressed ahead in parallel, in memory; larger ones are
// streamed in their turn. The entries compressed ahead hold at most kAheadBytes of input.
constexpr qint64 kInMemoryEntryBytes = qint64(16) << 20;
// With entries of the full 16 MiB, 128 MiB allows eight of them in flight ahead of the writer.
constexpr qint64 kAheadBytes = qint64(128) << 20;

// Compresses the entries that fit in memory on a private pool, a bounded window ahead of
// the writer, and hands them over in archive order.
class ParallelCompressor {
public:
    // Each size is read once, up front. A file's size at this moment decides whether it is
    // compressed in memory or streamed.
    explicit ParallelCompressor(const QList<ExportEntry>& entries) : entries_(entries)
    {
        // The pool belongs to this object and has at least one thread, even if the ideal count
        // reported is 0.
        pool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        sizes_.reserve(entries.size());
        for (const ExportEntry& entry : entries) sizes_.push_back(QFileInfo(entry.sourcePath).size());
        futures_.resize(entries.size());
    }
    ~ParallelCompressor()
    {
        // Setting stopped_ first makes tasks that are still queued return an empty CompressedEntry
        // at once, so an early return waits only for tasks already running.
        stopped_ = true;
        pool_.waitForDone();
    }

    bool inMemory(qsizetype index) const { return sizes_[size_t(index)] <= kInMemoryEntryBytes; }

    // The compressed entry at index; entries must be taken in rising order.
    CompressedEntry take(qsizetype index)
    {
        submitAhead(index);
        // The future is taken out of its slot so the finished result is not held twice. result()
        // blocks until the task is done.
        QFuture<CompressedEntry> future = futures_[size_t(index)];
        futures_[size_t(index)] = QFuture<CompressedEntry>();
        // Taking the entry frees its bytes from the budget, so the next submitAhead can start more
        // work.
        aheadBytes_ -= sizes_[size_t(index)];
        return future.result();
    }

    // Keeps the window filled from index on (call it when a streamed entry's turn comes too).
    void submitAhead(qsizetype index)
    {
        // next_ never moves back, because entries before it were already submitted or skipped.
        next_ = std::max(next_, index);
        // For example, a pool of 8 threads lets up to 32 entries from index onward be considered.
        const qsizetype window = 4 * qsizetype(pool_.maxThreadCount());
        while (next_ < entries_.size() && next_ - index < window) {
            // Streamed entries get no future; their slot stays empty.
            if (!inMemory(next_)) {
                ++next_;
                continue;
            }
            const qint64 size = sizes_[size_t(next_)];
            // The entry at index itself is always submitted, so take never waits on a task that
            // was never started. Later entries stop at the budget: with fresh 16 MiB entries,
            // eight fit (8 × 16 = 128 MiB) and the ninth waits.
            if (next_ > index && aheadBytes_ + size > kAheadBytes) break;
            aheadBytes_ += size;
            const ExportEntry entry = entries_.at(next_);
            // The task copies its entry and reads stopped_ through a pointer. The destructor waits
            // for the pool before stopped_ is destroyed.
            const std::atomic<bool>* stopped = &stopped_;
            futures_[size_t(next_)] = QtConcurrent::run(&pool_, [entry, stopped]() {
                return *stopped ? CompressedEntry{} : compressInMemory(entry);
            });
            ++next_;
        }
    }

private:
    // Held by reference, so the list passed in must outlive the compressor; writeArchive's inner
    // scope ensures this.
    const QList<ExportEntry>& entries_;
    std::vector<qint64> sizes_;
    std::vector<QFuture<CompressedEntry>> futures_;
    QThreadPool pool_;
    std::atomic<bool> stopped_{false};
    qsizetype next_ = 0;
    qint64 aheadBytes_ = 0;
};

// The central record repeats the local header's fields, now with known CRC and sizes, and adds the
// local header's offset so readers can find the entry's data.
QByteArray centralRecord(const DirectoryRecord& record)
{
    QByteArray out;
    out.reserve(46 + record.name.size());
    put32(out, kCentralRecordSignature);
    put16(out, kVersion); // made by
    put16(out, kVersion); // needed to extract
    put16(out, kFlags);
    put16(out, kMethodDeflate);
    put16(out, record.time);
    put16(out, record.date);
    put32(out, record.crc);
    put32(out, record.compressedSize);
    put32(out, record.uncompressedSize);
    put16(out, static_cast<std::uint16_t>(record.name.size()));
    put16(out, 0); // extra field
    put16(out, 0); // comment
    put16(out, 0); // disk number start
    put16(out, 0); // internal attributes
    put32(out, 0); // external attributes
    put32(out, record.localHeaderOffset);
    out.append(record.name);
    return out;
}

} // namespace

// Given "a.dcm", "x/a.dcm" and a later file literally named "a-2.dcm", the entries are "a.dcm",
// "a-2.dcm" and "a-2-2.dcm". ".dcm" becomes "dicom.dcm", and "noext" keeps its name.
QList<ExportEntry> buildExportEntries(const QStringList& filePaths, int* skippedCount)
{
    QList<ExportEntry> entries;
    QSet<QString> usedNames;
    for (const QString& path : filePaths) {
        const QFileInfo info(path);
        // Missing, non-regular or unreadable paths are counted only when a counter is given, and
        // they never stop the loop.
        if (!info.exists() || !info.isFile() || !info.isReadable()) {
            if (skippedCount) {
                ++*skippedCount;
            }
            continue;
        }
        const QString fileName = info.fileName();
        // Splitting at the last dot keeps only the final suffix, so "a.b.dcm" has base "a.b" and
        // suffix "dcm".
        const qsizetype lastDot = fileName.lastIndexOf(QLatin1Char('.'));
        const QString suffix = lastDot < 0 ? QString() : fileName.mid(lastDot + 1);
        QString base = lastDot < 0 ? fileName : fileName.left(lastDot);
        if (base.isEmpty()) {
            base = QStringLiteral("dicom");
        }
        QString name = suffix.isEmpty() ? base : QStringLiteral("%1.%2").arg(base, suffix);
        for (int counter = 2; usedNames.contains(name); ++counter) {
            name = suffix.isEmpty() ? QStringLiteral("%1-%2").arg(base).arg(counter)
                                    : QStringLiteral("%1-%2.%3").arg(base).arg(counter).arg(suffix);
        }
        usedNames.insert(name);
        // The absolute path is stored so later reads do not depend on the current directory.
        entries.append({info.absoluteFilePath(), name});
    }
    return entries;
}

WriteOutcome writeArchive(const QList<ExportEntry>& entries, const QString& zipPath)
{
    if (entries.isEmpty()) {
        return failure(StandaloneDicomExportErrorCode::NoExportableDicomFiles);
    }
    // The classic end record counts entries in 16 bits; more would wrap around silently.
    if (entries.size() > kMaxEntryCount) {
        return failure(StandaloneDicomExportErrorCode::Zip32LimitExceeded);
    }

    // The save-file writes to a temporary file and replaces zipPath only on commit.
    QSaveFile archive(zipPath);
    if (!archive.open(QIODevice::WriteOnly)) {
        return failure(StandaloneDicomExportErrorCode::CreateZipFileFailed, zipPath);
    }

    std::vector<DirectoryRecord> records;
    records.reserve(static_cast<std::size_t>(entries.size()));
    {
        // The inner scope destroys the compressor, which waits for its pool, before the central
        // directory is written; on an early return it also ends before the entries it references.
        ParallelCompressor compressor(entries);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            DirectoryRecord record;
            WriteOutcome outcome;
            // Entries are written strictly in order. An in-memory entry waits for its future,
            // while a streamed entry first moves the window past itself so later small entries
            // compress while it streams.
            if (compressor.inMemory(i)) {
                outcome = writeCompressedEntry(archive, entries.at(i), compressor.take(i), record);
            } else {
                compressor.submitAhead(i + 1);
                outcome = writeStreamedEntry(archive, entries.at(i), record);
            }
            if (outcome.errorCode != 0) {
                // Cancelling discards the temporary file, so an existing file at zipPath is left
                // as it was.
                archive.cancelWriting();
                return outcome;
            }
            records.push_back(std::move(record));
        }
    }

    // The directory offset and size go into 32-bit fields of the end record, hence both checks
    // against 2^32.
    const qint64 directoryOffset = archive.pos();
    if (directoryOffset >= kZip32Limit) {
        archive.cancelWriting();
        return failure(StandaloneDicomExportErrorCode::Zip32LimitExceeded);
    }
    for (const DirectoryRecord& record : records) {
        if (!writeAll(archive, centralRecord(record))) {
            archive.cancelWriting();
            return failure(StandaloneDicomExportErrorCode::WriteZipCentralDirectoryFailed);
        }
    }

    const qint64 directoryEnd = archive.pos();
    if (directoryEnd >= kZip32Limit) {
        archive.cancelWriting();
        return failure(StandaloneDicomExportErrorCode::Zip32LimitExceeded);
    }
    // The end record is 22 bytes: signature, two disk numbers, entries on this disk, total
    // entries, directory size, directory offset and comment length. records.size() is at most
    // 0xFFFF by the earlier check, so the 16-bit casts keep it.
    QByteArray endRecord;
    put32(endRecord, kEndRecordSignature);
    put16(endRecord, 0);
    put16(endRecord, 0);
    put16(endRecord, static_cast<std::uint16_t>(records.size()));
    put16(endRecord, static_cast<std::uint16_t>(records.size()));
    put32(endRecord, static_cast<std::uint32_t>(directoryEnd - directoryOffset));
    put32(endRecord, static_cast<std::uint32_t>(directoryOffset));
    put16(endRecord, 0);
    archive.write(endRecord);

    // Commit also fails on write errors the save-file recorded, including those of the descriptor
    // and end-record writes whose results are not checked here.
    if (!archive.commit()) {
        return failure(StandaloneDicomExportErrorCode::SaveZipFileFailed, zipPath);
    }
    WriteOutcome outcome;
    outcome.entryCount = static_cast<int>(records.size());
    return outcome;
}

// Hour goes in bits 11-15, minute in bits 5-10 and seconds halved in bits 0-4. For example,
// 13:45:31 gives 13*2048 + 45*32 + 15 = 28079, with the odd second rounded down.
std::uint16_t dosTime(const QDateTime& localTime)
{
    if (!localTime.isValid()) {
        return 0;
    }
    const QTime time = localTime.time();
    return static_cast<std::uint16_t>(time.hour() * 2048 + time.minute() * 32 + time.second() / 2);
}

// Year minus 1980 goes in bits 9-15, month in bits 5-8 and day in bits 0-4. 2107 is 1980 + 127,
// the largest 7-bit offset, and 0x0021 is month 1, day 1 of 1980.
std::uint16_t dosDate(const QDateTime& localTime)
{
    if (!localTime.isValid()) {
        return 0x0021;
    }
    const QDate date = localTime.date();
    const int year = std::clamp(date.year(), 1980, 2107);
    return static_cast<std::uint16_t>((year - 1980) * 512 + date.month() * 32 + date.day());
}

} // namespace zip
} // namespace services::standalone
