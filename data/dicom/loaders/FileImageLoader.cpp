#include "data/dicom/loaders/FileImageLoader.h"

#include "data/dicom/DataSetCacheManager.h"
#include "data/dicom/ImageId.h"
#include "data/dicom/MetaDataManager.h"
#include "data/dicom/pixels/PixelDescription.h"
#include "data/dicom/pixels/StoredPixelData.h"

#include "common/utils/ParallelWork.h"

#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>

#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

namespace data::dicom::wadouri {

const QString kDecodedFrameTransferSyntaxUid = QStringLiteral("1.2.840.10008.1.2.1");
const QString kDeflatedTransferSyntaxUid = QStringLiteral("1.2.840.10008.1.2.1.99");

namespace {

using cache::ImageFrame;

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// A tag number as an int, truncated toward zero; out-of-range values are clamped
// so that they fail the size checks instead of overflowing.
int tagInt(const std::optional<double>& value, int fallback)
{
    if (!value || std::isnan(*value)) return fallback;
    const double truncated = std::trunc(*value);
    if (truncated >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (truncated <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(truncated);
}

// The syntax of the frame's bytes: a deflated file's data set was inflated when it was read.
QString frameTransferSyntax(const QString& fileSyntax)
{
    return fileSyntax == kDeflatedTransferSyntaxUid ? kDecodedFrameTransferSyntaxUid : fileSyntax;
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

// The decoded file, loaded and pinned until the task ends; fails when it cannot be read.
std::shared_ptr<const LoadedDataSet> loadOrFail(const QString& fileUrl)
{
    auto loaded = DataSetCacheManager::instance().load(fileUrl);
    if (!loaded || !loaded->dataSet) {
        // A result without a data set was still pinned by the load.
        if (loaded) DataSetCacheManager::instance().unload(fileUrl);
        fail(QStringLiteral("WADO-URI DataSet 加载失败: %1").arg(fileUrl));
    }
    return loaded;
}

// The image's decoded file, pinned while this lives (or until released), with its metadata
// registered for the image.
class PinnedImageFile {
public:
    PinnedImageFile(const QString& imageId, const ParsedImageId& parsed)
        : loaded(loadOrFail(parsed.fileUrl)), pin(parsed.fileUrl)
    {
        // A file replaced since it was read (imported again) is read afresh, not by its old offsets.
        if (loaded->pixels.changedOnDisk()) loaded = DataSetCacheManager::instance().reload(parsed.fileUrl);
        MetaDataManager::instance().add(imageId, loaded->dataSet);
    }

    std::shared_ptr<const LoadedDataSet> loaded;
    PinRelease pin;
};

ParsedImageId parseOrFail(const QString& imageId)
{
    ParsedImageId parsed = parseImageId(imageId);
    if (parsed.fileUrl.isEmpty() || parsed.filePath.isEmpty()) {
        fail(QStringLiteral("无效的本地 DICOM imageId: %1").arg(imageId));
    }
    return parsed;
}

} // namespace

ImageFrame readFileFrame(const QString& imageId)
{
    const ParsedImageId parsed = parseOrFail(imageId);
    if (!QFileInfo::exists(parsed.filePath)) {
        fail(QStringLiteral("本地 DICOM 文件不存在: %1").arg(parsed.filePath));
    }
    PinnedImageFile file(imageId, parsed);
    const std::shared_ptr<const LoadedDataSet>& loaded = file.loaded;
    if (!loaded->pixels.present) fail(QStringLiteral("DICOM 图像像素为空: %1").arg(parsed.filePath));

    const pixels::PixelTags tags = pixels::readPixelTags(*loaded->dataSet);
    const int rows = tagInt(tags.rows, 0);
    const int columns = tagInt(tags.columns, 0);
    const int bitsAllocated = tagInt(tags.bitsAllocated, 0);
    if (rows < 1 || columns < 1 || bitsAllocated < 1) {
        fail(QStringLiteral("DICOM 图像缺少像素尺寸标签: %1").arg(parsed.filePath));
    }
    // The stored data must hold what the header describes before anything is read from it.
    pixels::PixelDescription description;
    try {
        description = pixels::readPixelDescription(tags);
        pixels::checkStoredFrames(loaded->pixels, description);
    } catch (const pixels::PixelDataError& error) {
        fail(QStringLiteral("DICOM 像素数据无效: %1 (%2)").arg(parsed.filePath, QString::fromUtf8(error.what())));
    }
    const qint64 totalFrames = description.numberOfFrames;
    if (parsed.frame < 1 || parsed.frame > totalFrames) {
        fail(QStringLiteral("DICOM 帧号越界: frame=%1 total=%2").arg(parsed.frame).arg(totalFrames));
    }

    QByteArray bytes;
    try {
        bytes = pixels::readStoredFrame(loaded->pixels, description, parsed.frame - 1, loaded->transferSyntaxUid);
    } catch (const pixels::PixelDataError& error) {
        fail(QStringLiteral("DICOM 像素数据无效: %1 (%2)").arg(parsed.filePath, QString::fromUtf8(error.what())));
    }
    file.pin.release();
    return ImageFrame{imageId, bytes, frameTransferSyntax(loaded->transferSyntaxUid)};
}

void readFileMetadata(const QString& imageId)
{
    // Loading registers the metadata; the file is unpinned again on return.
    const PinnedImageFile file(imageId, parseOrFail(imageId));
}

QThreadPool* frameReadPool()
{
    static QThreadPool* const pool = common::utils::makeWorkPool(QStringLiteral("frame-reads"));
    return pool;
}

void readFilesMetadata(const QList<QString>& imageIds)
{
    // Its tasks only read files; a read of a file another thread is reading waits for that
    // running read, never for queued work.
    static QThreadPool* const tagReads = common::utils::makeWorkPool(QStringLiteral("dicom-tag-reads"));
    common::utils::forEachIndex(*tagReads, imageIds.size(),
                                [&imageIds](qsizetype index) { readFileMetadata(imageIds.at(index)); });
}

cache::ImageLoader createFileImageLoader()
{
    return [](const QString& imageId, loaders::ImageRequestIntent) {
        auto promise = std::make_shared<QPromise<ImageFrame>>();
        promise->start();
        auto loadObject = std::make_shared<cache::ImageLoadObject>();
        loadObject->future = promise->future();
        frameReadPool()->start([promise, imageId]() {
            try {
                promise->addResult(readFileFrame(imageId));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return loadObject;
    };
}

} // namespace data::dicom::wadouri
