#include "data/dicom/DataSetCacheManager.h"

#include "data/dicom/TagLock.h"
#include "data/dicom/TagRead.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>

#include <gdcmByteValue.h>
#include <gdcmDataElement.h>
#include <gdcmDataSet.h>
#include <gdcmFile.h>
#include <gdcmFileMetaInformation.h>
#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmReader.h>
#include <gdcmTransferSyntax.h>

#include <limits>
#include <set>
#include <new>
#include <stdexcept>

namespace data::dicom::wadouri {

namespace {

[[noreturn]] void fail(const char* format, const QString& arg)
{
    throw std::runtime_error(QString::fromUtf8(format).arg(arg).toStdString());
}

const char* const kInvalidResource = "无效的 WADO-URI file resource: %1";
const char* const kMissingResource = "WADO-URI file resource 不存在: %1";
const char* const kReadFailed = "GDCM 读取 WADO-URI DataSet 失败: %1";
const char* const kDecodeFailed = "GDCM 解码 WADO-URI 像素失败: %1";

// A positive whole number of the header that sizes the pixel buffer, within [1, maximum].
bool headerCount(const gdcm::DataSet& ds, const char* key, double fallback, double maximum, std::uint64_t& out)
{
    const auto tag = tagRead::parseTag(QString::fromLatin1(key));
    const bool present = tag && ds.FindDataElement(*tag) && !ds.GetDataElement(*tag).IsEmpty();
    std::optional<double> value = present ? tagRead::readTagNumberValue(ds, QString::fromLatin1(key), 0)
                                          : std::optional<double>(fallback);
    if (!value || !(*value >= 1.0) || *value > maximum || *value != double(std::uint64_t(*value))) return false;
    out = std::uint64_t(*value);
    return true;
}

// Stored bytes that the header promises for all frames; 0 when the header values are absurd or overflow.
std::uint64_t expectedPixelBytes(const gdcm::DataSet& ds)
{
    std::uint64_t rows = 0, columns = 0, bits = 0, samples = 0, frames = 0;
    if (!headerCount(ds, "00280010", 0, 65535, rows) || !headerCount(ds, "00280011", 0, 65535, columns)
        || !headerCount(ds, "00280100", 0, 64, bits) || !headerCount(ds, "00280002", 1, 4, samples)
        || !headerCount(ds, "00280008", 1, double(std::numeric_limits<std::int32_t>::max()), frames))
        return 0;
    // 4:2:2 colour keeps two luminance values and one pair of chroma values per two pixels.
    const QString photometric =
        tagRead::readTagStringValue(ds, QStringLiteral("00280004"), 0).value_or(QString()).toUpper();
    if (samples == 3
        && (photometric == QLatin1String("YBR_FULL_422") || photometric == QLatin1String("YBR_PARTIAL_422")))
        samples = 2;
    std::uint64_t bitsTotal = 0;
    if (__builtin_mul_overflow(rows, columns, &bitsTotal) || __builtin_mul_overflow(bitsTotal, samples, &bitsTotal)
        || __builtin_mul_overflow(bitsTotal, frames, &bitsTotal) || __builtin_mul_overflow(bitsTotal, bits, &bitsTotal))
        return 0;
    const std::uint64_t bytes = bitsTotal / 8 + (bitsTotal % 8 ? 1 : 0);
    if (bytes > std::uint64_t(std::numeric_limits<qsizetype>::max())) return 0;
    return bytes;
}

// Whether the file holds every byte of its uncompressed pixel data value.
bool rawPixelDataComplete(const QByteArray& nativePath, const gdcm::ByteValue& value)
{
    const std::uint64_t fileSize = std::uint64_t(QFileInfo(QString::fromUtf8(nativePath)).size());
    const std::uint64_t length = value.GetLength();
    if (fileSize < length) return false;
    gdcm::Reader header;
    header.SetFileName(nativePath.constData());
    const gdcm::Tag pixelTag(0x7FE0, 0x0010);
    // Stops in front of the pixel data element without reading its value.
    if (!header.ReadUpToTag(pixelTag, std::set<gdcm::Tag>{pixelTag})) return true; // the full read succeeded
    // The reader stands at the start of the value.
    const std::uint64_t start = header.GetStreamCurrentPosition();
    return start + length <= fileSize;
}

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
            it->pins += 1;
            it->lastAccessMs = nowMs();
            return it->dataSet;
        }
        if (auto it = loading.find(key); it != loading.end()) {
            const std::shared_ptr<LoadingEntry> waitFor = it.value();
            while (!waitFor->done) waitFor->condition.wait(&mutex);
            if (waitFor->exception) std::rethrow_exception(waitFor->exception);
            if (auto hit = entries.find(key); hit != entries.end()) {
                hit->pins += 1;
                hit->lastAccessMs = nowMs();
                return hit->dataSet;
            }
            return waitFor->result;
        }
        pending = std::make_shared<LoadingEntry>();
        loading.insert(key, pending);
    }

    std::shared_ptr<const LoadedDataSet> result;
    std::exception_ptr error;
    try {
        result = readFileUri(key);
    } catch (...) {
        error = std::current_exception();
    }

    {
        QMutexLocker locker(&mutex);
        if (!error && result) {
            putLoadedDataSetLocked(result);
            entries[result->uri].pins = 1;
            evictIfNecessaryLocked();
        }
        pending->result = result;
        pending->exception = error;
        pending->done = true;
        loading.remove(key);
        pending->condition.wakeAll();
    }
    if (error) std::rethrow_exception(error);
    return result;
}

void DataSetCacheManager::unload(const QString& key)
{
    if (key.isEmpty()) return;
    QMutexLocker locker(&mutex);
    auto it = entries.find(key);
    if (it == entries.end()) return;
    it->pins = it->pins > 1 ? it->pins - 1 : 0;
    it->lastAccessMs = nowMs();
    evictIfNecessaryLocked();
}

std::shared_ptr<const LoadedDataSet> DataSetCacheManager::get(const QString& key)
{
    if (key.isEmpty()) return nullptr;
    QMutexLocker locker(&mutex);
    auto it = entries.find(key);
    if (it == entries.end()) return nullptr;
    it->lastAccessMs = nowMs();
    return it->dataSet;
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
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        if (it->pins <= 0) keys.append(it.key());
    for (const QString& key : keys) {
        const Entry entry = entries.take(key);
        totalBytes -= entry.dataSet ? entry.dataSet->sizeInBytes() : 0;
    }
    if (totalBytes < 0) totalBytes = 0;
}

DataSetCacheInfo DataSetCacheManager::getInfo()
{
    QMutexLocker locker(&mutex);
    return DataSetCacheInfo{totalBytes, int(entries.size()), maxBytes};
}

void DataSetCacheManager::setMaxCacheSize(std::int64_t bytes)
{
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
    const QUrl url(key, QUrl::TolerantMode);
    QString path;
    if (url.isValid() && url.scheme() == QLatin1String("file")) path = QFileInfo(url.toLocalFile()).absoluteFilePath();
    if (url.toLocalFile().isEmpty()) path.clear();
    if (path.isEmpty()) fail(kInvalidResource, key);
    if (!QFileInfo::exists(path)) fail(kMissingResource, path);

    gdcm::ImageReader reader;
    const QByteArray nativePath = path.toUtf8();
    reader.SetFileName(nativePath.constData());
    if (!reader.Read()) fail(kReadFailed, path);

    const gdcm::File& file = reader.GetFile();
    std::shared_ptr<gdcm::DataSet> dataSet = tagRead::makeSharedDataSet(file.GetDataSet());
    const char* tsText = gdcm::TransferSyntax::GetTSString(file.GetHeader().GetDataSetTransferSyntax());
    const QString transferSyntaxUid = tsText ? QString::fromLatin1(tsText) : QString();
    const gdcm::Tag availableTs(0x0008, 0x3002);
    if (!dataSet->FindDataElement(availableTs)) {
        gdcm::DataElement element(availableTs);
        const QByteArray bytes = transferSyntaxUid.toLatin1();
        element.SetByteValue(bytes.constData(), gdcm::VL(std::uint32_t(bytes.size())));
        dataSet->Insert(element);
    }

    QByteArray pixels;
    const gdcm::Image& image = reader.GetImage();
    const gdcm::Tag pixelTag(0x7FE0, 0x0010);
    if (dataSet->FindDataElement(pixelTag)) {
        // Header values that size the buffer must be sane before anything is allocated.
        const std::uint64_t expected = expectedPixelBytes(*dataSet);
        if (expected == 0) fail(kDecodeFailed, path);
        const gdcm::DataElement& pixelElement = dataSet->GetDataElement(pixelTag);
        const gdcm::ByteValue* raw = pixelElement.GetByteValue();
        if (raw && !pixelElement.GetSequenceOfFragments()) {
            // GDCM pads a value cut off by the end of the file, so check the file itself too.
            // A deflated file is smaller than its inflated contents, so only its value length tells.
            const bool deflated = file.GetHeader().GetDataSetTransferSyntax().IsEncoded();
            if (std::uint64_t(raw->GetLength()) < expected
                || (!deflated && !rawPixelDataComplete(nativePath, *raw)))
                fail(kDecodeFailed, path); // stored pixel data shorter than the header promises
        }
    }
    const unsigned long length = image.GetBufferLength();
    if (length > 0) {
        if (length > static_cast<unsigned long>(std::numeric_limits<qsizetype>::max())) fail(kDecodeFailed, path);
        try {
            pixels.resize(qsizetype(length));
        } catch (const std::bad_alloc&) {
            fail(kDecodeFailed, path);
        }
        if (!image.GetBuffer(pixels.data())) fail(kDecodeFailed, path);
    }

    auto loaded = std::make_shared<LoadedDataSet>();
    loaded->uri = key;
    loaded->filePath = path;
    loaded->dataSet = std::move(dataSet);
    loaded->pixelData = std::move(pixels);
    loaded->transferSyntaxUid = transferSyntaxUid;
    return loaded;
}

} // namespace data::dicom::wadouri
