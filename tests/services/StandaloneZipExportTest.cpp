/*
 * Tests the ZIP writer and the series export built on it against outside readers. The writer tests
 * pass paths to buildExportEntries and the resulting entries to writeArchive. They then check the
 * archive through unzip, zipinfo and Python's zipfile module, and by reading its bytes with le16
 * and le32 at fixed offsets. Other tests check the error codes and their text keys, that a failed
 * write leaves the target path's old contents, and exportSeriesToZip on a series imported into a
 * reset library.
 */
#include "services/standalone/StandaloneZipExport.h"

#include "services/language/TextTable.h"

#include "services/standalone/StandaloneDicomImportService.h"
#include "tests/services/StandaloneDicomImportTestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdint>

using namespace importtest;
using services::standalone::StandaloneDicomExportErrorCode;
using services::standalone::StandaloneDicomExportService;
using services::standalone::StandaloneDicomExportSeriesResult;
namespace zip = services::standalone::zip;

namespace {

// Reads four bytes from at as a little-endian unsigned value, the byte order ZIP uses. The loop
// starts at the highest byte and shifts each earlier one in below it, so bytes 50 4B 03 04 give
// 0x04034B50.
std::uint32_t le32(const QByteArray& bytes, qsizetype at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
    }
    return value;
}

// Two-byte little-endian read in which the first byte is the low one.
std::uint16_t le16(const QByteArray& bytes, qsizetype at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes.at(at)) |
                                      (static_cast<std::uint8_t>(bytes.at(at + 1)) << 8));
}

// What Python's zipfile makes of an archive: per entry its header fields and the SHA-1
// of the extracted bytes (reading checks each CRC).
QJsonArray pythonZipEntries(const QString& zipPath)
{
    // testzip reads every entry and returns the first bad one, so the assert makes the script exit
    // non-zero on a CRC or data error. Otherwise it prints one JSON object per entry, in
    // central-directory order, including the header offset used later to walk the raw bytes.
    const ProcessOutput output = runTool(testsupport::systemPython(), {QStringLiteral("-c"), QStringLiteral(R"(
import hashlib, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    assert archive.testzip() is None
    print(json.dumps([{
        "name": info.filename, "flags": info.flag_bits, "method": info.compress_type,
        "dateTime": list(info.date_time), "crc": info.CRC, "size": info.file_size,
        "compressedSize": info.compress_size, "offset": info.header_offset,
        "createVersion": info.create_version, "extractVersion": info.extract_version,
        "externalAttr": info.external_attr,
        "sha1": hashlib.sha1(archive.read(info)).hexdigest()} for info in archive.infolist()]))
)"), zipPath});
    // This is only an EXPECT. On failure the parse below yields an empty array, which the callers'
    // size assertions then catch.
    EXPECT_EQ(output.exitCode, 0) << output.err.toStdString();
    return QJsonDocument::fromJson(output.out).array();
}

// Lower-case hex SHA-1, the same form Python's hexdigest prints, so the two compare as plain
// strings.
QString sha1Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// setFileTime works only on an open file. ReadWrite keeps the file's bytes, where WriteOnly on a
// QFile would truncate them.
bool setModified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

} // namespace

TEST(StandaloneZipExportWriterTest, ArchiveHoldsTheHeadersPeerToolsExpect)
{
    QTemporaryDir dir;
    const QString base = dir.path();
    // 200000 bytes from a fixed seed, filled 50000 words at a time: data deflate cannot shrink,
    // set beside the highly repetitive 250000-byte entry.
    QByteArray noise(200000, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    const QByteArray repetitive = QByteArray("DICM ").repeated(50000);
    // Two entries collide on 1.dcm and two on IM1. e/.dcm has only an extension, f/empty.dcm is
    // empty, and g has a non-ASCII name.
    const QList<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("a/1.dcm"), noise},       {QStringLiteral("b/1.dcm"), repetitive},
        {QStringLiteral("c/IM1"), "first"},        {QStringLiteral("d/IM1"), "second"},
        {QStringLiteral("e/.dcm"), "dot"},         {QStringLiteral("f/empty.dcm"), QByteArray()},
        {QStringLiteral("g/名前.dcm"), "utf-8 name"},
    };
    QStringList paths;
    for (const auto& [relative, bytes] : files) {
        ASSERT_TRUE(writeFile(base + QLatin1Char('/') + relative, bytes));
        paths << base + QLatin1Char('/') + relative;
    }
    // The missing file and the folder are inserted at positions 2 and 3, so paths[0] and paths[1]
    // remain the two files whose times are set below.
    paths.insert(2, base + QStringLiteral("/missing.dcm"));
    paths.insert(3, base + QStringLiteral("/a")); // a folder is no export entry
    // 31 seconds: DOS time keeps seconds in 2-second steps, so readers see 30. The year 1975 lies
    // before 1980 and comes back as 1980, with month and day kept.
    ASSERT_TRUE(setModified(paths[0], QDateTime(QDate(2024, 3, 15), QTime(10, 20, 31))));
    ASSERT_TRUE(setModified(paths[1], QDateTime(QDate(1975, 6, 1), QTime(12, 0, 0))));

    int skipped = 0;
    const QList<zip::ExportEntry> entries = zip::buildExportEntries(paths, &skipped);
    // The missing file and the folder are the 2 skipped paths; the other 7 keep their order.
    EXPECT_EQ(skipped, 2);
    QStringList names;
    for (const zip::ExportEntry& entry : entries) {
        names << entry.name;
    }
    // Names drop their folders. A repeat gets -2 before its extension (1-2.dcm), or at the end
    // when it has none (IM1-2), and a bare .dcm becomes dicom.dcm.
    EXPECT_EQ(names, (QStringList{QStringLiteral("1.dcm"), QStringLiteral("1-2.dcm"), QStringLiteral("IM1"),
                                  QStringLiteral("IM1-2"), QStringLiteral("dicom.dcm"), QStringLiteral("empty.dcm"),
                                  QStringLiteral("名前.dcm")}));

    const QString zipPath = base + QStringLiteral("/series.zip");
    const zip::WriteOutcome outcome = zip::writeArchive(entries, zipPath);
    ASSERT_EQ(outcome.errorCode, 0);
    EXPECT_EQ(outcome.entryCount, 7);

    EXPECT_EQ(runTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), zipPath}).exitCode, 0);
    const ProcessOutput zipinfo = runTool(QStringLiteral("zipinfo"), {QStringLiteral("-v"), zipPath});
    EXPECT_EQ(zipinfo.exitCode, 0);
    // zipinfo must report a data descriptor and deflate for all 7 entries, the empty one included.
    EXPECT_EQ(QString::fromUtf8(zipinfo.out).count(QStringLiteral("extended local header:                          yes")), 7)
        << zipinfo.out.toStdString();
    EXPECT_EQ(QString::fromUtf8(zipinfo.out).count(QStringLiteral("compression method:                             deflated")), 7);

    const QJsonArray infos = pythonZipEntries(zipPath);
    ASSERT_EQ(infos.size(), 7);
    for (int i = 0; i < infos.size(); ++i) {
        const QJsonObject info = infos.at(i).toObject();
        SCOPED_TRACE(names.at(i).toStdString());
        EXPECT_EQ(info.value("name").toString(), names.at(i));
        // 0x0808 sets bit 3 (CRC and sizes in a trailing data descriptor) and bit 11 (UTF-8 names)
        // of the ZIP general-purpose flags. Method 8 is deflate, and 20 is version 2.0 in both
        // version fields.
        EXPECT_EQ(info.value("flags").toInt(), 0x0808);
        EXPECT_EQ(info.value("method").toInt(), 8);
        EXPECT_EQ(info.value("createVersion").toInt(), 20);
        EXPECT_EQ(info.value("extractVersion").toInt(), 20);
        EXPECT_EQ(info.value("externalAttr").toInt(), 0);
        // Entry i matches files[i] only because the two skipped paths are absent from the entries.
        EXPECT_EQ(info.value("sha1").toString(), sha1Hex(files.at(i).second));
        EXPECT_EQ(info.value("size").toInt(), files.at(i).second.size());
    }
    EXPECT_EQ(infos.at(0).toObject().value("dateTime").toArray(), (QJsonArray{2024, 3, 15, 10, 20, 30}));
    EXPECT_EQ(infos.at(1).toObject().value("dateTime").toArray(), (QJsonArray{1980, 6, 1, 12, 0, 0}));
    // 250000 bytes of a 5-byte pattern must deflate to under 5000 bytes.
    EXPECT_LT(infos.at(1).toObject().value("compressedSize").toInt(), repetitive.size() / 50);

    // The raw layout: local headers, descriptors, central directory and end record.
    const QByteArray archive = readAll(zipPath);
    // Walks the archive as stored, from offset 0: each local header must start where the previous
    // descriptor ended.
    qsizetype position = 0;
    for (int i = 0; i < infos.size(); ++i) {
        const QJsonObject info = infos.at(i).toObject();
        const QByteArray name = names.at(i).toUtf8();
        ASSERT_EQ(position, info.value("offset").toInteger());
        // Local header fields sit at fixed offsets: signature, then version needed at 4, flags at
        // 6 and method at 8. CRC, compressed size and full size follow at 14, 18 and 22, the name
        // length at 26, the extra length at 28 and the name itself at 30.
        EXPECT_EQ(le32(archive, position), 0x04034b50u);
        EXPECT_EQ(le16(archive, position + 4), 20);
        EXPECT_EQ(le16(archive, position + 6), 0x0808);
        EXPECT_EQ(le16(archive, position + 8), 8);
        EXPECT_EQ(le32(archive, position + 14), 0u); // CRC and sizes follow in the descriptor
        EXPECT_EQ(le32(archive, position + 18), 0u);
        EXPECT_EQ(le32(archive, position + 22), 0u);
        EXPECT_EQ(le16(archive, position + 26), name.size());
        EXPECT_EQ(le16(archive, position + 28), 0);
        EXPECT_EQ(archive.mid(position + 30, name.size()), name);
        const qsizetype dataStart = position + 30 + name.size();
        const qsizetype compressed = info.value("compressedSize").toInteger();
        // An empty file still gets a deflate stream, and its CRC is 0.
        if (files.at(i).second.isEmpty()) {
            EXPECT_EQ(archive.mid(dataStart, compressed), QByteArray("\x03\x00", 2)); // an empty final block
            EXPECT_EQ(info.value("crc").toInteger(), 0);
        }
        // The 16-byte descriptor follows the data directly: signature, CRC, compressed size, then
        // full size.
        const qsizetype descriptor = dataStart + compressed;
        EXPECT_EQ(le32(archive, descriptor), 0x08074b50u);
        EXPECT_EQ(le32(archive, descriptor + 4), info.value("crc").toInteger());
        EXPECT_EQ(le32(archive, descriptor + 8), compressed);
        EXPECT_EQ(le32(archive, descriptor + 12), info.value("size").toInteger());
        position = descriptor + 16;
    }
    // With no archive comment, the end record is the last 22 bytes; the zero comment length
    // checked at end + 20 confirms this offset.
    const qsizetype end = archive.size() - 22;
    EXPECT_EQ(le32(archive, end), 0x06054b50u);
    // The entry counts on this disk and in total, then the directory size at 12 and its offset at
    // 16. The directory exactly fills the bytes between the last descriptor and the end record.
    EXPECT_EQ(le16(archive, end + 8), 7);
    EXPECT_EQ(le16(archive, end + 10), 7);
    EXPECT_EQ(le32(archive, end + 16), position); // the directory starts right after the last descriptor
    EXPECT_EQ(le32(archive, end + 12), end - position);
    EXPECT_EQ(le16(archive, end + 20), 0);
    // First central record: DOS time and date of 2024-03-15 10:20:31.
    EXPECT_EQ(le32(archive, position), 0x02014b50u);
    // Central record time at 12 and date at 14: hours × 2048 + minutes × 32 + 31 / 2 = 15, and
    // (2024 − 1980) = 44 years × 512 + month × 32 + day.
    EXPECT_EQ(le16(archive, position + 12), 10 * 2048 + 20 * 32 + 15);
    EXPECT_EQ(le16(archive, position + 14), 44 * 512 + 3 * 32 + 15);
}

TEST(StandaloneZipExportWriterTest, EntriesCompressedAheadAreWrittenInOrderBesideStreamedOnes)
{
    QTemporaryDir dir;
    QRandomGenerator generator(7);
    QList<QByteArray> contents;
    QList<zip::ExportEntry> entries;
    // 40 entries of up to 150000 bytes. Every third holds random bytes over the full range; the
    // others use only four byte values, which deflate shrinks.
    for (int i = 0; i < 40; ++i) {
        QByteArray bytes;
        if (i == 12) {
            // Beyond what is compressed ahead in memory: streamed in its turn.
            bytes = QByteArray("large entry ").repeated(3 << 20) + QByteArray::number(i);
        } else {
            bytes.resize(qsizetype(generator.bounded(150000)));
            for (qsizetype k = 0; k < bytes.size(); ++k) bytes[k] = char(generator.bounded(i % 3 == 0 ? 256 : 4));
        }
        const QString source = dir.filePath(QStringLiteral("f%1.dcm").arg(i));
        ASSERT_TRUE(writeFile(source, bytes));
        contents.append(bytes);
        entries.append({source, QStringLiteral("e%1.dcm").arg(i)});
    }
    // Guards the premise that entry 12 is larger than 16 MiB.
    ASSERT_GT(contents.at(12).size(), 16 << 20);

    const QString zipPath = dir.filePath(QStringLiteral("out.zip"));
    const zip::WriteOutcome outcome = zip::writeArchive(entries, zipPath);
    ASSERT_EQ(outcome.errorCode, 0);
    EXPECT_EQ(outcome.entryCount, 40);
    EXPECT_EQ(runTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), zipPath}).exitCode, 0);
    const QJsonArray infos = pythonZipEntries(zipPath);
    ASSERT_EQ(infos.size(), 40);
    // Offsets must rise strictly through the list, so the archive holds the entries in the given
    // order.
    qint64 previousOffset = -1;
    for (int i = 0; i < infos.size(); ++i) {
        const QJsonObject info = infos.at(i).toObject();
        EXPECT_EQ(info.value("name").toString(), entries.at(i).name);
        EXPECT_EQ(info.value("sha1").toString(), sha1Hex(contents.at(i))) << i;
        EXPECT_GT(info.value("offset").toInteger(), previousOffset);
        previousOffset = info.value("offset").toInteger();
    }

    // The first failing entry in archive order is the one reported, whatever was compressed after it.
    ASSERT_TRUE(QFile::remove(entries.at(30).sourcePath));
    ASSERT_TRUE(QFile::remove(entries.at(35).sourcePath));
    const zip::WriteOutcome failed = zip::writeArchive(entries, dir.filePath(QStringLiteral("failed.zip")));
    EXPECT_EQ(failed.errorCode, 3);
    EXPECT_EQ(failed.errorDetail, entries.at(30).sourcePath);
    // No partial archive is left at the target.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("failed.zip"))));
}

TEST(StandaloneZipExportWriterTest, DosTimeAndDate)
{
    const QDateTime spring(QDate(2024, 3, 15), QTime(10, 20, 31));
    EXPECT_EQ(zip::dosTime(spring), 10 * 2048 + 20 * 32 + 15);
    EXPECT_EQ(zip::dosDate(spring), 44 * 512 + 3 * 32 + 15);
    // Years before 1980 clamp to 0, and those beyond the range clamp to 127, the largest 7-bit
    // value.
    EXPECT_EQ(zip::dosDate(QDateTime(QDate(1975, 1, 2), QTime(0, 0))), 0 * 512 + 1 * 32 + 2);
    EXPECT_EQ(zip::dosDate(QDateTime(QDate(2200, 12, 31), QTime(0, 0))), 127 * 512 + 12 * 32 + 31);
    // An invalid date-time gives midnight and 0x0021 = 1 × 32 + 1: day 1 of month 1 of 1980.
    EXPECT_EQ(zip::dosTime(QDateTime()), 0);
    EXPECT_EQ(zip::dosDate(QDateTime()), 0x0021);
}

TEST(StandaloneZipExportWriterTest, ErrorCodesAndTheirMessageKeys)
{
    // Names are in code order, so code n maps to names[n - 1].
    const QStringList names = {"invalidParameters", "zipCompressorInitFailed", "readDicomFileFailed",
                               "compressDicomFileFailed", "writeZipFileFailed", "zip32LimitExceeded",
                               "noExportableDicomFiles", "createZipFileFailed", "writeZipLocalHeaderFailed",
                               "writeZipDescriptorFailed", "writeZipCentralDirectoryFailed", "saveZipFileFailed"};
    const QStringList englishTexts = {
        "Export parameters are incomplete.",
        "Failed to initialize the ZIP compressor.",
        "Failed to read DICOM file: %1",
        "Failed to compress DICOM file: %1",
        "Failed to write the ZIP file.",
        "The current series exceeds the ZIP32 size limit and cannot be exported yet.",
        "The current series has no exportable DICOM files.",
        "Could not create ZIP file: %1",
        "Failed to write the ZIP local file header.",
        "Failed to write the ZIP file descriptor.",
        "Failed to write the ZIP central directory.",
        "Failed to save ZIP file: %1",
    };
    QHash<QString, QString> english;
    // Maps each text key to its English text, so each code's key can be checked against its
    // message.
    for (const services::TextTableRow& row : services::buildTextTable()) {
        english.insert(row.key, row.en);
    }
    // Codes 1 to 12 each have a key and a text; 0 and 13 get an empty key.
    for (int code = 1; code <= 12; ++code) {
        const QString key = services::standalone::standaloneDicomExportErrorKey(code);
        EXPECT_EQ(key, QStringLiteral("dialog.exportSeries.error.") + names.at(code - 1));
        EXPECT_EQ(english.value(key), englishTexts.at(code - 1)) << code;
    }
    EXPECT_TRUE(services::standalone::standaloneDicomExportErrorKey(0).isEmpty());
    EXPECT_TRUE(services::standalone::standaloneDicomExportErrorKey(13).isEmpty());
    // Pins the last enum value to code 12, so the enum and the table stay aligned.
    EXPECT_EQ(static_cast<int>(StandaloneDicomExportErrorCode::SaveZipFileFailed), 12);
}

TEST(StandaloneZipExportWriterTest, FailuresLeaveTheArchivePathAsItWas)
{
    QTemporaryDir dir;
    const QString good = dir.path() + QStringLiteral("/good.dcm");
    ASSERT_TRUE(writeFile(good, "payload"));
    const QString zipPath = dir.path() + QStringLiteral("/out.zip");
    // Old bytes at the target, which every refused or failed write below must leave in place.
    ASSERT_TRUE(writeFile(zipPath, "previous archive"));

    // A source that vanished after the listing fails the second entry.
    const QString vanished = dir.path() + QStringLiteral("/vanished.dcm");
    // Code 3 with the vanished path, and no entry counted even though the first entry was
    // readable.
    const zip::WriteOutcome unreadable = zip::writeArchive({{good, "a.dcm"}, {vanished, "b.dcm"}}, zipPath);
    EXPECT_EQ(unreadable.errorCode, 3);
    EXPECT_EQ(unreadable.errorDetail, vanished);
    EXPECT_EQ(unreadable.entryCount, 0);
    EXPECT_EQ(readAll(zipPath), QByteArray("previous archive"));

    // More entries than the classic end record can count are refused before writing.
    const QList<zip::ExportEntry> many(zip::kMaxEntryCount + 1, zip::ExportEntry{good, "a.dcm"});
    const zip::WriteOutcome tooMany = zip::writeArchive(many, zipPath);
    EXPECT_EQ(tooMany.errorCode, 6);
    EXPECT_TRUE(tooMany.errorDetail.isEmpty());
    EXPECT_EQ(readAll(zipPath), QByteArray("previous archive"));

    // A source of 4 GiB (sparse, never read) would overflow the 32-bit sizes: refused, not wrapped.
    QFile huge(dir.path() + QStringLiteral("/huge.dcm"));
    // 1 << 32 bytes is one past the largest 32-bit size. resize can fail where the file system
    // cannot hold such a sparse file, and then this part is skipped.
    if (huge.open(QIODevice::WriteOnly) && huge.resize(qint64(1) << 32)) {
        huge.close();
        const zip::WriteOutcome tooLarge = zip::writeArchive({{good, "a.dcm"}, {huge.fileName(), "b.dcm"}}, zipPath);
        EXPECT_EQ(tooLarge.errorCode, 6);
        EXPECT_EQ(tooLarge.entryCount, 0);
        EXPECT_EQ(readAll(zipPath), QByteArray("previous archive"));
    }
    huge.remove();

    // A missing parent folder and a target that is an existing folder both give code 8,
    // createZipFileFailed; the first carries the path as its detail.
    const QString noFolder = dir.path() + QStringLiteral("/no/such/folder/out.zip");
    const zip::WriteOutcome uncreatable = zip::writeArchive({{good, "a.dcm"}}, noFolder);
    EXPECT_EQ(uncreatable.errorCode, 8);
    EXPECT_EQ(uncreatable.errorDetail, noFolder);
    EXPECT_EQ(zip::writeArchive({{good, "a.dcm"}}, dir.path()).errorCode, 8);

    // An empty list gives code 7, noExportableDicomFiles, and still leaves the old archive.
    EXPECT_EQ(zip::writeArchive({}, zipPath).errorCode, 7);
    EXPECT_EQ(readAll(zipPath), QByteArray("previous archive"));
}

TEST(StandaloneZipExportTest, ExportsTheStoredSeriesInInstanceOrder)
{
    // This test has no fixture, so it resets the shared library itself before importing.
    resetLibrary();
    QTemporaryDir dir;
    const QString study = QStringLiteral("1.2.826.0.1.3680043.8.498.400");
    const QString series = study + QStringLiteral(".1");
    generateSeries(dir.path() + QStringLiteral("/input"), study, series, 4);
    ASSERT_EQ(resultOf(services::standalone::StandaloneDicomImportService::instance().importPaths(
                           {dir.path() + QStringLiteral("/input")}))
                  .importedFileCount,
              4);

    const QString zipPath = dir.path() + QStringLiteral("/series.zip");
    const StandaloneDicomExportSeriesResult result =
        resultOf(StandaloneDicomExportService::instance().exportSeriesToZip(series, zipPath));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.errorCode, 0);
    EXPECT_EQ(result.exportedFileCount, 4);
    EXPECT_EQ(result.skippedFileCount, 0);
    EXPECT_EQ(result.seriesInstanceUid, series);
    EXPECT_EQ(result.zipFilePath, zipPath);

    // Instance numbers run backwards through the generated slices.
    const QJsonArray infos = pythonZipEntries(zipPath);
    ASSERT_EQ(infos.size(), 4);
    // Stored files are expected at root/study/series, and each entry is compared with the stored
    // file of the same name.
    const QString storeFolder = QStringLiteral("%1/%2/%3/").arg(managedRoot(), study, series);
    for (int i = 0; i < 4; ++i) {
        // Entry i is <series>.<4 − i>.dcm: the first entry is instance 4 and the last is instance
        // 1.
        const QString name = QStringLiteral("%1.%2.dcm").arg(series).arg(4 - i);
        EXPECT_EQ(infos.at(i).toObject().value("name").toString(), name);
        EXPECT_EQ(infos.at(i).toObject().value("sha1").toString(), sha1Hex(readAll(storeFolder + name)));
    }

    // Without readable stored files there is nothing to export, and no archive is made.
    QDir(storeFolder).removeRecursively();
    const QString otherZip = dir.path() + QStringLiteral("/none.zip");
    const StandaloneDicomExportSeriesResult none =
        resultOf(StandaloneDicomExportService::instance().exportSeriesToZip(series, otherZip));
    EXPECT_FALSE(none.success);
    EXPECT_EQ(none.errorCode, 7);
    EXPECT_EQ(none.skippedFileCount, 4);
    EXPECT_EQ(none.exportedFileCount, 0);
    EXPECT_FALSE(QFileInfo::exists(otherZip));
}

TEST(StandaloneZipExportTest, IncompleteParametersAreRefused)
{
    // Whitespace-only and empty UIDs and paths all count as missing. Each gives code 1, with both
    // inputs echoed unchanged and no detail.
    for (const auto& [uid, path] : QList<std::pair<QString, QString>>{
             {QStringLiteral("  "), QStringLiteral("/tmp/x.zip")}, {QStringLiteral("1.2.3"), QString()},
             {QString(), QString()}, {QStringLiteral("1.2.3"), QStringLiteral(" \t")}}) {
        const StandaloneDicomExportSeriesResult result =
            resultOf(StandaloneDicomExportService::instance().exportSeriesToZip(uid, path));
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.errorCode, 1);
        EXPECT_EQ(result.seriesInstanceUid, uid);
        EXPECT_EQ(result.zipFilePath, path);
        EXPECT_TRUE(result.errorDetail.isEmpty());
    }
}
