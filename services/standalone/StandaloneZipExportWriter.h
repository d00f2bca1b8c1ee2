#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace services::standalone {

// Why a series export failed; 0 on success. Each name is the last part of the message
// key "dialog.exportSeries.error.<name>".
enum class StandaloneDicomExportErrorCode : int {
    None = 0,
    InvalidParameters = 1,
    ZipCompressorInitFailed = 2,
    ReadDicomFileFailed = 3,
    CompressDicomFileFailed = 4,
    WriteZipFileFailed = 5,
    Zip32LimitExceeded = 6,
    NoExportableDicomFiles = 7,
    CreateZipFileFailed = 8,
    WriteZipLocalHeaderFailed = 9,
    WriteZipDescriptorFailed = 10,
    WriteZipCentralDirectoryFailed = 11,
    SaveZipFileFailed = 12,
};

// "dialog.exportSeries.error.<name>" of a code; empty for 0 and for unknown values.
QString standaloneDicomExportErrorKey(int errorCode);

namespace zip {

// One file to store: where it is read from and its name inside the archive.
struct ExportEntry {
    QString sourcePath;
    QString name;
};

struct WriteOutcome {
    int errorCode = 0; // StandaloneDicomExportErrorCode
    QString errorDetail;
    int entryCount = 0; // entries in the committed archive
};

// Entry counts are 16 bits in the classic end record; no ZIP64 records are written.
constexpr int kMaxEntryCount = 0xFFFF;

// One entry per existing, readable regular file, named after its file name; repeated names
// get "-2", "-3", ... before the suffix. Paths passed over are counted in skippedCount.
QList<ExportEntry> buildExportEntries(const QStringList& filePaths, int* skippedCount);

// Writes the archive through a save-file, so zipPath is replaced only when every entry,
// the central directory and the end record were written.
WriteOutcome writeArchive(const QList<ExportEntry>& entries, const QString& zipPath);

// MS-DOS time and date of a local date-time; the year is clamped to 1980..2107 and an
// invalid value gives 00:00:00 on 1980-01-01.
std::uint16_t dosTime(const QDateTime& localTime);
std::uint16_t dosDate(const QDateTime& localTime);

} // namespace zip
} // namespace services::standalone
