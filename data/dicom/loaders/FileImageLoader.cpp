#include "data/dicom/loaders/FileImageLoader.h"

#include "data/dicom/DataSetCacheManager.h"
#include "data/dicom/ImageId.h"
#include "data/dicom/MetaDataManager.h"
#include "data/dicom/TagRead.h"

#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>

#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

namespace data::dicom::wadouri {

const QString kDecodedFrameTransferSyntaxUid = QStringLiteral("1.2.840.10008.1.2.1");

namespace {

using cache::ImageFrame;

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// A tag number as an int, truncated toward zero; out-of-range values are clamped
// so that they fail the size checks instead of overflowing.
int readTagInt(const gdcm::DataSet& dataSet, const QString& key, int fallback)
{
    const auto value = tagRead::readTagNumberValue(dataSet, key, 0);
    if (!value || std::isnan(*value)) return fallback;
    const double truncated = std::trunc(*value);
    if (truncated >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (truncated <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(truncated);
}

// Unpins the decoded file exactly once when the task ends.
class PinRelease {
public:
    explicit PinRelease(QString fileUrl) : fileUrl_(std::move(fileUrl)) {}
    ~PinRelease() { release(); }
    void release()
    {
        if (released_) return;
        released_ = true;
        DataSetCacheManager::instance().unload(fileUrl_);
    }

private:
    QString fileUrl_;
    bool released_ = false;
};

ImageFrame cutFrame(const QString& imageId)
{
    const ParsedImageId parsed = parseImageId(imageId);
    if (parsed.fileUrl.isEmpty() || parsed.filePath.isEmpty()) {
        fail(QStringLiteral("无效的本地 DICOM imageId: %1").arg(imageId));
    }
    if (!QFileInfo::exists(parsed.filePath)) {
        fail(QStringLiteral("本地 DICOM 文件不存在: %1").arg(parsed.filePath));
    }
    const auto loaded = DataSetCacheManager::instance().load(parsed.fileUrl);
    if (!loaded || !loaded->dataSet) {
        // A result without a data set was still pinned by the load.
        if (loaded) DataSetCacheManager::instance().unload(parsed.fileUrl);
        fail(QStringLiteral("WADO-URI DataSet 加载失败: %1").arg(parsed.fileUrl));
    }
    PinRelease pin(parsed.fileUrl);

    MetaDataManager::instance().add(imageId, loaded->dataSet);
    if (loaded->pixelData.isEmpty()) fail(QStringLiteral("DICOM 图像像素为空: %1").arg(parsed.filePath));

    const gdcm::DataSet& dataSet = *loaded->dataSet;
    const int rows = readTagInt(dataSet, QStringLiteral("00280010"), 0);
    const int columns = readTagInt(dataSet, QStringLiteral("00280011"), 0);
    const int bitsAllocated = readTagInt(dataSet, QStringLiteral("00280100"), 0);
    const int samplesValue = readTagInt(dataSet, QStringLiteral("00280002"), 1);
    const int samples = samplesValue < 2 ? 1 : samplesValue;
    if (rows < 1 || columns < 1 || bitsAllocated < 1) {
        fail(QStringLiteral("DICOM 图像缺少像素尺寸标签: %1").arg(parsed.filePath));
    }
    const int framesValue = readTagInt(dataSet, QStringLiteral("00280008"), 1);
    const int totalFrames = framesValue < 2 ? 1 : framesValue;
    if (parsed.frame < 1 || parsed.frame > totalFrames) {
        fail(QStringLiteral("DICOM 帧号越界: frame=%1 total=%2").arg(parsed.frame).arg(totalFrames));
    }

    const auto range = frameByteRange(samples, rows, columns, bitsAllocated, parsed.frame,
                                      quint64(loaded->pixelData.size()));
    if (!range) fail(QStringLiteral("DICOM 解码字节长度不足: %1").arg(parsed.filePath));
    QByteArray bytes(loaded->pixelData.constData() + range->start, qsizetype(range->length));
    pin.release();
    return ImageFrame{imageId, bytes, kDecodedFrameTransferSyntaxUid};
}

} // namespace

std::optional<FrameByteRange> frameByteRange(int samples, int rows, int columns, int bitsAllocated, int frame,
                                             quint64 available)
{
    if (samples < 0 || rows < 0 || columns < 0 || bitsAllocated < 0 || frame < 1) return std::nullopt;
    const quint64 bytesPerSample = (quint64(bitsAllocated) + 7u) / 8u;
    quint64 length = 0;
    quint64 start = 0;
    quint64 end = 0;
    // A product that does not fit in 64 bits cannot be backed by the buffer either.
    const bool overflow = __builtin_mul_overflow(quint64(samples), quint64(rows), &length) ||
                          __builtin_mul_overflow(length, quint64(columns), &length) ||
                          __builtin_mul_overflow(length, bytesPerSample, &length) ||
                          __builtin_mul_overflow(length, quint64(frame - 1), &start) ||
                          __builtin_add_overflow(start, length, &end);
    if (overflow || end > available) return std::nullopt;
    return FrameByteRange{start, length};
}

cache::ImageLoader createFileImageLoader()
{
    return [](const QString& imageId, loaders::ImageRequestIntent) {
        auto promise = std::make_shared<QPromise<ImageFrame>>();
        promise->start();
        auto loadObject = std::make_shared<cache::ImageLoadObject>();
        loadObject->future = promise->future();
        QThreadPool::globalInstance()->start([promise, imageId]() {
            try {
                promise->addResult(cutFrame(imageId));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return loadObject;
    };
}

} // namespace data::dicom::wadouri
