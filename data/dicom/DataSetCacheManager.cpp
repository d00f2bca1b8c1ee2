/*
 * Keeps a process-wide, mutex-guarded map of read DICOM files keyed by their "file:" URL, with a
 * pin count and last-access time per entry and a running byte total. load returns a cached entry,
 * or waits on the LoadingEntry of a read already under way. Otherwise it registers its own
 * LoadingEntry, reads outside the lock and publishes the result or exception to every waiter.
 * unload releases a pin, and eviction removes the least recently used unpinned entries until the
 * total fits maxBytes. readFileUri does the actual read for both load and reload.
 */
#include "data/dicom/DataSetCacheManager.h"

#include "data/dicom/file/DicomFileReader.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>

#include <gdcmDataElement.h>
#include <gdcmDataSet.h>

#include <stdexcept>

namespace data::dicom::wadouri {

namespace {

// Formats the message with one argument and throws it as std::runtime_error.
[[noreturn]] void fail(const char* format, const QString& arg)
{
    throw std::runtime_error(QString::fromUtf8(format).arg(arg).toStdString());
}

const char* const kInvalidResource = "无效的 WADO-URI file resource: %1";
const char* const kMissingResource = "WADO-URI file resource 不存在: %1";
const char* const kReadFailed = "GDCM 读取 WADO-URI DataSet 失败: %1";
const char* const kStructureInvalid = "DICOM 文件结构无效: %1 (%2)";

} // namespace

DataSetCacheManager& DataSetCacheManager::instance()
{
    static DataSetCacheManager manager;
    return manager;
}

std::int64_t DataSetCacheManager::nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::shared_ptr<const LoadedDataSet> DataSetCacheManager::load(const QString& key)
{
    if (key.isEmpty()) return nullptr;

    std::shared_ptr<LoadingEntry> pending;
    {
        QMutexLocker locker(&mutex);
        if (auto it = entries.find(key); it != entries.end()) {
            // A cache hit counts as a load: it adds a pin that needs its own unload.
            it->pins += 1;
            it->lastAccessMs = nowMs();
            return it->dataSet;
        }
        if (auto it = loading.find(key); it != loading.end()) {
            // The thread that registered the read does it right away: this waits for a running
            // read, never for work queued behind this thread.
            const std::shared_ptr<LoadingEntry> waitFor = it.value();
            while (!waitFor->done) waitFor->condition.wait(&mutex);
            // A failed read is rethrown to every waiter, so all concurrent callers of that key see
            // the same exception.
            if (waitFor->exception) std::rethrow_exception(waitFor->exception);
            // A waiter that finds the entry pins it like a hit; if the entry is already gone, the
            // read result is returned without a pin.
            if (auto hit = entries.find(key); hit != entries.end()) {
                hit->pins += 1;
                hit->lastAccessMs = nowMs();
                return hit->dataSet;
            }
            return waitFor->result;
        }
        // Registering under the lock makes later callers for this key wait instead of reading the
        // file again.
        pending = std::make_shared<LoadingEntry>();
        loading.insert(key, pending);
    }

    std::shared_ptr<const LoadedDataSet> result;
    std::exception_ptr error;
    // The read runs without the mutex, so lookups and loads of other keys proceed meanwhile.
    try {
        result = readFileUri(key);
    } catch (...) {
        error = std::current_exception();
    }

    {
        QMutexLocker locker(&mutex);
        if (!error && result) {
            putLoadedDataSetLocked(result);
            // The key was absent when this load began, so this load's pin is its only one. Pinning
            // before eviction keeps the new entry from being the victim.
            entries[result->uri].pins = 1;
            evictIfNecessaryLocked();
        }
        // Results are stored before done is set, and waiters are woken while the mutex is held, so
        // a waiter never sees done without the result.
        pending->result = result;
        pending->exception = error;
        pending->done = true;
        loading.remove(key);
        pending->condition.wakeAll();
    }
    // On failure nothing is cached, so the next load of the key reads the file again.
    if (error) std::rethrow_exception(error);
    return result;
}

void DataSetCacheManager::unload(const QString& key)
{
    if (key.isEmpty()) return;
    QMutexLocker locker(&mutex);
    auto it = entries.find(key);
    if (it == entries.end()) return;
    // Pins never go below zero, for example 2 becomes 1 and 0 stays 0; an extra unload only
    // refreshes the access time.
    it->pins = it->pins > 1 ? it->pins - 1 : 0;
    it->lastAccessMs = nowMs();
    evictIfNecessaryLocked();
}

// Looks up without pinning, so the entry may be evicted while the caller still holds the shared
// pointer.
std::shared_ptr<const LoadedDataSet> DataSetCacheManager::get(const QString& key)
{
    if (key.isEmpty()) return nullptr;
    QMutexLocker locker(&mutex);
    auto it = entries.find(key);
    if (it == entries.end()) return nullptr;
    it->lastAccessMs = nowMs();
    return it->dataSet;
}

std::shared_ptr<const LoadedDataSet> DataSetCacheManager::reload(const QString& key)
{
    // The file is read before the mutex is taken, and a failure throws without touching the cache.
    // A key that is not cached is read but not inserted; a cached one only has its data set
    // swapped, keeping its pins.
    std::shared_ptr<const LoadedDataSet> fresh = readFileUri(key);
    QMutexLocker locker(&mutex);
    if (entries.contains(key)) {
        putLoadedDataSetLocked(fresh);
        evictIfNecessaryLocked();
    }
    return fresh;
}

bool DataSetCacheManager::isLoaded(const QString& key)
{
    if (key.isEmpty()) return false;
    QMutexLocker locker(&mutex);
    return entries.contains(key);
}

void DataSetCacheManager::purge()
{
    QMutexLocker locker(&mutex);
    QStringList keys;
    // Keys are gathered first so the hash is not modified while it is iterated.
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        if (it->pins <= 0) keys.append(it.key());
    for (const QString& key : keys) {
        const Entry entry = entries.take(key);
        totalBytes -= entry.dataSet ? entry.dataSet->sizeInBytes() : 0;
    }
    // The total is clamped at zero after the sizes of the removed entries are subtracted.
    if (totalBytes < 0) totalBytes = 0;
}

DataSetCacheInfo DataSetCacheManager::getInfo()
{
    QMutexLocker locker(&mutex);
    return DataSetCacheInfo{totalBytes, int(entries.size()), maxBytes};
}

void DataSetCacheManager::setMaxCacheSize(std::int64_t bytes)
{
    // Zero or negative budgets are ignored; a smaller budget evicts at once.
    if (bytes <= 0) return;
    QMutexLocker locker(&mutex);
    maxBytes = bytes;
    evictIfNecessaryLocked();
}

std::int64_t DataSetCacheManager::maxCacheSize()
{
    QMutexLocker locker(&mutex);
    return maxBytes;
}

void DataSetCacheManager::putLoadedDataSetLocked(const std::shared_ptr<const LoadedDataSet>& loaded)
{
    // Replacing an entry subtracts the old size first, so each key is counted once; a new entry
    // starts with no pins.
    if (!loaded || loaded->uri.isEmpty()) return;
    auto it = entries.find(loaded->uri);
    if (it != entries.end()) {
        totalBytes -= it->dataSet ? it->dataSet->sizeInBytes() : 0;
        it->dataSet = loaded;
        it->lastAccessMs = nowMs();
    } else {
        entries.insert(loaded->uri, Entry{loaded, 0, nowMs()});
    }
    totalBytes += loaded->sizeInBytes();
}

void DataSetCacheManager::evictIfNecessaryLocked()
{
    // Each pass scans all entries for the unpinned one with the oldest access time. With a budget
    // of 100 and entries A (60, pinned), B (50, older) and C (40), only B goes, leaving 100. When
    // every entry is pinned, the loop stops with the total above the budget.
    while (totalBytes > maxBytes) {
        if (entries.isEmpty()) break;
        auto victim = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->pins > 0) continue;
            if (victim == entries.end() || it->lastAccessMs < victim->lastAccessMs) victim = it;
        }
        if (victim == entries.end()) return;
        totalBytes -= victim->dataSet ? victim->dataSet->sizeInBytes() : 0;
        entries.erase(victim);
    }
    if (totalBytes < 0) totalBytes = 0;
}

std::shared_ptr<LoadedDataSet> DataSetCacheManager::readFileUri(const QString& key)
{
    // Only a valid "file:" URL with a non-empty local file is accepted, and a relative local path
    // is made absolute; any other key throws with the key itself in the message.
    const QUrl url(key, QUrl::TolerantMode);
    QString path;
    if (url.isValid() && url.scheme() == QLatin1String("file")) path = QFileInfo(url.toLocalFile()).absoluteFilePath();
    if (url.toLocalFile().isEmpty()) path.clear();
    if (path.isEmpty()) fail(kInvalidResource, key);
    if (!QFileInfo::exists(path)) fail(kMissingResource, path);

    // Each reader error becomes a runtime_error: structure errors keep the reader's reason text,
    // the other errors report only the path.
    file::DicomFileContents contents;
    try {
        contents = file::readDicomFile(path);
    } catch (const file::NotDicomError&) {
        // Not DICOM at all: GDCM could not read it. Damaged DICOM files keep their reason.
        fail(kReadFailed, path);
    } catch (const file::DicomStructureError& error) {
        throw std::runtime_error(
            QString::fromUtf8(kStructureInvalid).arg(path, QString::fromUtf8(error.what())).toStdString());
    } catch (const file::DicomReadError&) {
        fail(kReadFailed, path);
    }

    const std::shared_ptr<gdcm::DataSet>& dataSet = contents.dataSet;
    const QString transferSyntaxUid = contents.transferSyntaxUid;
    // When the data set lacks (0008,3002), the file's transfer syntax UID is inserted there as
    // Latin-1 bytes, so code holding only the data set can find it.
    const gdcm::Tag availableTs(0x0008, 0x3002);
    if (!dataSet->FindDataElement(availableTs)) {
        gdcm::DataElement element(availableTs);
        const QByteArray bytes = transferSyntaxUid.toLatin1();
        element.SetByteValue(bytes.constData(), gdcm::VL(std::uint32_t(bytes.size())));
        dataSet->Insert(element);
    }

    // The pixel location is moved out of contents; the pixel data itself is not read here.
    auto loaded = std::make_shared<LoadedDataSet>();
    loaded->uri = key;
    loaded->filePath = path;
    loaded->dataSet = dataSet;
    loaded->pixels = std::move(contents.pixels);
    loaded->transferSyntaxUid = transferSyntaxUid;
    return loaded;
}

} // namespace data::dicom::wadouri
