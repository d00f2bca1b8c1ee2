/*
 * Provides the file-level helpers of an import: reading the tags of a DICOM file into an instance
 * record, deriving safe folder and file names from UIDs, copying a file into place through a
 * temporary file and a rename, checking that a path lies lexically inside a folder, and removing
 * stored files through StoreTree. managedStoreMutex is the one process-wide lock that the batch
 * store holds while it writes. captureSeriesBeforeWrite and changedSeriesInstanceUids work as a
 * pair: the first records each touched series' image ids before any batch writes to it, and the
 * second compares that record with the reloaded library.
 */
#include "services/standalone/StandaloneDicomImportSupport.h"

#include "data/dicom/TagRead.h"
#include "data/dicom/file/DicomFileReader.h"
#include "data/dicom/pixels/PixelDescription.h"
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneStoreTree.h"

#include <QCryptographicHash>
#include <QDebug>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <gdcmDataSet.h>

#include <cmath>
#include <limits>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>


namespace services::standalone::importing {
namespace {

// Copies everything from in to out: in the kernel where it can, else through a buffer.
bool copyFileBytes(int in, int out)
{
    bool inKernel = true;
    while (inKernel) {
        // Null offsets make the call advance both descriptors' own offsets; each call moves at
        // most 1 << 30 bytes (1 GiB), and 0 means the input is at its end.
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied == 0) return true;
        if (copied > 0) continue;
        if (errno == EINTR) continue;
        // These errors mean the kernel cannot copy between these two files, so the buffered path
        // takes over; any other error fails the copy.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
        inKernel = false; // nothing was copied by the failing call; go on from the same offsets
    }
    // A 1 << 18 byte buffer, which is 256 KiB.
    std::vector<char> buffer(1 << 18);
    while (true) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Partial writes are retried until the chunk is out; a write of 0 counts as failure, so
        // the loop cannot spin forever.
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = ::write(out, buffer.data() + done, size_t(got - done));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            done += written;
        }
    }
}

// Resolves a relative path against the working directory and collapses "." and ".." lexically,
// without following links.
QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

// One lock for the whole process, built on first use, which the batch store holds for each batch
// it writes.
QMutex& managedStoreMutex()
{
    static QMutex mutex;
    return mutex;
}

std::optional<StandaloneDicomInstanceRecord> readInstanceRecord(const QString& path)
{
    // Tags only: the pixel data is located, checked against its header, and never read here.
    data::dicom::file::DicomFileContents contents;
    data::dicom::pixels::PixelDescription description;
    try {
        contents = data::dicom::file::readDicomFile(path);
        description = data::dicom::pixels::readPixelDescription(*contents.dataSet);
        data::dicom::pixels::checkStoredFrames(contents.pixels, description);
        // Rejected here because the count is cast to qint32 below; the check sits inside the try,
        // so it is meant to take the same refusal path as any other read error.
        if (description.numberOfFrames > std::numeric_limits<qint32>::max()) {
            data::dicom::pixels::failPixels(QStringLiteral("帧数过多"));
        }
    } catch (const std::exception& error) {
        qWarning() << "DICOM 文件不能导入" << "path=" << path << "reason=" << QString::fromUtf8(error.what());
        return std::nullopt;
    }
    const gdcm::DataSet& dataSet = *contents.dataSet;

    namespace tagRead = data::dicom::tagRead;
    // A tag that is absent gives nullopt, while a present but blank tag gives an empty string;
    // padding is trimmed away.
    const auto optionalText = [&dataSet](const char* tag) -> std::optional<QString> {
        const std::optional<QString> value = tagRead::readTagStringValue(dataSet, QString::fromLatin1(tag), 0);
        if (!value) {
            return std::nullopt;
        }
        return value->trimmed();
    };
    const auto text = [&optionalText](const char* tag) { return optionalText(tag).value_or(QString()); };

    StandaloneDicomInstanceRecord record;
    record.numberOfFrames = 1;
    record.studyInstanceUid = text("0020000D");
    record.patientName = text("00100010");
    record.patientId = text("00100020");
    record.studyDescription = text("00081030");
    record.studyDate = text("00080020");
    record.studyTime = text("00080030");
    record.seriesInstanceUid = text("0020000E");
    record.frameOfReferenceUid = text("00200052");
    record.modality = text("00080060");
    record.seriesNumber = text("00200011");
    record.seriesDescription = text("0008103E");
    // A series date that is absent falls back to the study date, but one that is present and blank
    // stays blank.
    record.seriesDate = optionalText("00080021").value_or(record.studyDate);
    record.seriesTime = optionalText("00080031").value_or(record.studyTime);
    record.sopClassUid = text("00080016");
    record.sopInstanceUid = text("00080018");
    record.instanceNumber = text("00200013");
    record.transferSyntaxUid = contents.transferSyntaxUid;
    // Frames the pixel data really holds (checked above), so one row is recorded per frame.
    record.numberOfFrames = static_cast<qint32>(description.numberOfFrames);

    // These UIDs name the store folders and the file, so a record missing any one of them, after
    // trimming, is refused.
    if (record.studyInstanceUid.isEmpty() || record.seriesInstanceUid.isEmpty() || record.sopInstanceUid.isEmpty()) {
        qWarning() << "DICOM 文件不能导入" << "path=" << path << "reason=" << "缺少 Study、Series 或 SOP Instance UID";
        return std::nullopt;
    }
    return record;
}

// Every character outside letters, digits and "._-" becomes "_", so "a b/c" gives "a_b_c"; empty
// text or text made only of dots gives "dicom".
QString sanitizeName(const QString& text)
{
    static const QRegularExpression disallowed(QStringLiteral("[^0-9A-Za-z._-]"));
    static const QRegularExpression onlyDots(QStringLiteral("^\\.+$"));
    QString name = text.trimmed();
    name.replace(disallowed, QStringLiteral("_"));
    // "." and ".." would name the folder itself or its parent.
    if (name.isEmpty() || onlyDots.match(name).hasMatch()) {
        return QStringLiteral("dicom");
    }
    return name;
}

// A UID that is already a safe name is used as it is; otherwise the first 8 hex digits of the
// SHA-1 of its UTF-8 bytes are appended, so "a/b" and "a b" both clean to "a_b" but still get
// different names.
QString storedInstanceName(const QString& sopInstanceUid)
{
    const QString name = sanitizeName(sopInstanceUid);
    if (name == sopInstanceUid) {
        return name;
    }
    // Another UID may map to the same name; the raw UID's hash keeps them apart.
    const QByteArray hash = QCryptographicHash::hash(sopInstanceUid.toUtf8(), QCryptographicHash::Sha1).toHex();
    return name + QLatin1Char('_') + QString::fromLatin1(hash.left(8));
}

// nullopt means the file could not be read; a readable file that has no SOP Instance UID gives an
// empty string instead.
std::optional<QString> storedSopInstanceUid(const QString& path)
{
    try {
        const data::dicom::file::DicomFileContents contents = data::dicom::file::readDicomFile(path);
        return data::dicom::tagRead::readTagStringValue(*contents.dataSet, QStringLiteral("00080018"), 0)
            .value_or(QString())
            .trimmed();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The check is lexical only and follows no links; the folder itself does not count as inside it.
// The trailing slash keeps "/s/ab/x" from counting as inside "/s/a".
bool isInsideDirectory(const QString& path, const QString& directory)
{
    if (path.isEmpty() || directory.isEmpty()) {
        return false;
    }
    const QString cleanPath = cleanAbsolute(path);
    QString cleanDirectory = cleanAbsolute(directory);
    if (!cleanDirectory.endsWith(QLatin1Char('/'))) {
        cleanDirectory += QLatin1Char('/');
    }
    return cleanPath.size() > cleanDirectory.size() && cleanPath.startsWith(cleanDirectory);
}

// Copies into a hidden temporary file in the destination's own folder, so the rename stays on one
// file system and readers see either the old file or the whole new one.
bool copyIntoPlace(const QString& source, const QString& destination)
{
    const QFileInfo target(destination);
    const QByteArray targetPath = QFile::encodeName(target.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    const QByteArray name = QFile::encodeName(target.fileName());

    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // A new file of its own, never one another writer has open.
    QByteArray temporary;
    int out = -1;
    // Up to 16 random 64-bit hex suffixes are tried; O_EXCL guarantees a new file, and any error
    // other than EEXIST stops the attempts at once.
    for (int attempt = 0; attempt < 16 && out < 0; ++attempt) {
        temporary = folder + "/." + name + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 16)
                  + ".part";
        out = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool copied = copyFileBytes(in, out);
    // The close result counts too, since a write error can first be reported at close.
    copied = ::close(out) == 0 && copied;
    ::close(in);
    // rename() replaces an existing file in one step.
    if (copied && ::rename(temporary.constData(), targetPath.constData()) == 0) return true;
    ::unlink(temporary.constData());
    return false;
}

// Called before each batch is written, with the snapshot carried across batches, so a series keeps
// the image ids it had before its first write in this import.
void captureSeriesBeforeWrite(SeriesSnapshot& snapshot, const QList<StandaloneDicomInstanceRecord>& records)
{
    QStringList newSeries;
    QStringList instances;
    for (const StandaloneDicomInstanceRecord& record : records) {
        if (!snapshot.touched.contains(record.seriesInstanceUid) && !newSeries.contains(record.seriesInstanceUid)) {
            newSeries.append(record.seriesInstanceUid);
        }
        instances.append(record.sopInstanceUid);
    }
    // A re-imported instance may move out of the series that holds it now.
    const QHash<QString, QStringList> listed =
        StandaloneDicomDatabase::instance().loadSeriesImageIds(newSeries, instances);
    for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
        // A series the database lists but that an earlier batch already captured keeps its first
        // image ids.
        if (snapshot.touched.contains(it.key())) continue; // keep the first picture of it
        snapshot.touched.insert(it.key());
        snapshot.imageIds.insert(it.key(), it.value());
    }
    // Series that the database did not list get no imageIds entry, so changedSeriesInstanceUids
    // reports them as changed whenever they appear afterwards.
    for (const QString& series : newSeries) snapshot.touched.insert(series);
}

// Only touched series are compared; a touched series with no earlier list, or with a different
// list, order included, counts as changed. Series missing from after are never reported, because
// the loop walks after.
QSet<QString> changedSeriesInstanceUids(const SeriesSnapshot& before, const QList<models::StudyDisplaySetGroup>& after)
{
    QSet<QString> changed;
    for (const models::StudyDisplaySetGroup& group : after) {
        for (const models::DisplaySet& displaySet : group.displaySets) {
            const QString& uid = displaySet.seriesInstanceUid;
            if (uid.isEmpty() || !before.touched.contains(uid)) continue;
            const auto previous = before.imageIds.constFind(uid);
            if (previous == before.imageIds.cend() || previous.value() != displaySet.imageIds) changed.insert(uid);
        }
    }
    return changed;
}

// Each path counts as exactly one deletion or one failure; an empty relative path means the file
// lies outside the store. Folders left empty are cleared once, after the loop.
void removeStoredFiles(const QStringList& paths, const QString& managedRoot, int& deletedCount, int& failedCount)
{
    StoreTree store(managedRoot);
    for (const QString& path : paths) {
        // The library removes only what it owns, reached without passing a link.
        StoreTree::Entry entry;
        const QByteArray relative = store.relativePath(path);
        if (relative.isEmpty() || store.find(relative, entry) != StoreTree::Look::Found || !store.remove(entry)) {
            ++failedCount;
            continue;
        }
        ++deletedCount;
    }
    store.removeEmptiedFolders();
}

} // namespace services::standalone::importing
