#include "render/cache/VolumeAssembly.h"

#include "data/dicom/MetaData.h"
#include "data/dicom/loaders/FutureForwarding.h"
#include "data/dicom/loaders/ImageRequestIntent.h"
#include "render/cache/IImageRequestQueue.h"
#include "render/cache/IImageCache.h"
#include "render/cache/IImageVolumeCache.h"
#include "render/cache/ScalarBuffers.h"
#include "render/cache/SlicePlacement.h"
#include "data/dicom/loaders/FileImageLoader.h"
#include "data/dicom/loaders/ImageLoaders.h"
#include "render/core/utilities/SliceGeometry.h"
#include "render/core/utilities/SortImageIds.h"

#include "common/utils/ParallelWork.h"

#include <QDebug>
#include <QException>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent>

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkMatrix3x3.h>
#include <vtkPointData.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace render::cache {

namespace {

using data::dicom::loaders::makeFailedFuture;
using data::dicom::loaders::makeFinishedFuture;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

qint64 sliceByteCountOf(vtkImageData* slice)
{
    const int* dims = slice->GetDimensions();
    return qint64(dims[0]) * dims[1] * std::max(slice->GetNumberOfScalarComponents(), 1) *
           std::max(slice->GetScalarSize(), 1);
}

// Bytes the slice's scalar array really holds.
qint64 scalarBytesOf(vtkImageData* slice)
{
    vtkDataArray* scalars = slice->GetPointData() ? slice->GetPointData()->GetScalars() : nullptr;
    if (!scalars) return 0;
    return qint64(scalars->GetNumberOfValues()) * std::max(scalars->GetDataTypeSize(), 1);
}

template <typename Read>
QString firstModuleValue(const QList<QString>& imageIds, Read read)
{
    for (const QString& id : imageIds) {
        if (id.isEmpty()) continue;
        if (auto value = read(id)) return *value;
    }
    return QString();
}

// The failure of slices that make no volume; numbers are 1-based positions in the given ids.
SliceGeometryError sliceGeometryError(const char* stage, const core::utilities::SliceGeometryProblem& problem)
{
    using Kind = core::utilities::SliceGeometryProblem::Kind;
    QString detail;
    switch (problem.kind) {
    case Kind::NotParallel:
        detail = QStringLiteral("切片不平行 images=%1,%2 tiltDegrees=%3")
                     .arg(problem.tilted[0] + 1)
                     .arg(problem.tilted[1] + 1)
                     .arg(problem.tiltDegrees);
        break;
    case Kind::Turned:
        detail = QStringLiteral("%1 images=%2,%3 turnDegrees=%4")
                     .arg(problem.mirrored ? QStringLiteral("切片镜像") : QStringLiteral("切片在平面内旋转"))
                     .arg(problem.tilted[0] + 1)
                     .arg(problem.tilted[1] + 1)
                     .arg(problem.tiltDegrees);
        break;
    case Kind::GantryTilt:
        detail = QStringLiteral("切片沿倾斜直线排列 tiltDegrees=%1").arg(problem.tiltDegrees);
        break;
    case Kind::OffLine:
        detail = QStringLiteral("切片偏离其余切片所在直线 image=%1 distance=%2mm")
                     .arg(problem.offLine + 1)
                     .arg(problem.offLineDistance);
        break;
    case Kind::UnevenSpacing:
        detail = QStringLiteral("切片间距不均匀 widest=%1,%2:%3mm narrowest=%4,%5:%6mm")
                     .arg(problem.widest[0] + 1)
                     .arg(problem.widest[1] + 1)
                     .arg(problem.widestDistance)
                     .arg(problem.narrowest[0] + 1)
                     .arg(problem.narrowest[1] + 1)
                     .arg(problem.narrowestDistance);
        break;
    }
    return SliceGeometryError(problem, (QString::fromLatin1(stage) + QStringLiteral(": ") + detail).toStdString());
}

// The build's preparation, its assembly and the geometry check: they wait for tag reads, so
// they never run on the global pool, which the GUI thread waits on while it paints.
QThreadPool* assemblyPool()
{
    static QThreadPool* const pool = common::utils::makeWorkPool(QStringLiteral("volume-assembly"));
    return pool;
}

// Reads the tags of the ids' files, in parallel, so that their metadata answers without
// decoding a frame. False, with nothing read, unless every id names a frame of a local file.
bool readFileTags(const QList<QString>& imageIds)
{
    if (imageIds.isEmpty()) return false;
    for (const QString& id : imageIds) {
        if (!data::dicom::loaders::synchronousFrameReader(id)) return false;
    }
    data::dicom::wadouri::readFilesMetadata(imageIds);
    return true;
}

// The cached image of a slice that was copied into the volume now shares the volume's memory,
// so the slice is not held twice; a viewport that holds the old image keeps it until it lets go.
void shareSliceWithVolume(const IImage& slice, vtkDataArray* sliceInVolume)
{
    if (!sliceInVolume) return;
    auto shared = vtkSmartPointer<vtkImageData>::New();
    shared->CopyStructure(slice.imageData);
    shared->GetPointData()->SetScalars(sliceInVolume);
    IImageCache::instance()->replaceImageData(slice.imageId, slice.imageData, shared);
}

// Slices the image cache already holds in memory of their own (a series shown in the grid
// before its volume is asked for) move into their places in the slab before any frame is
// requested: each cached image then shares the volume's memory, its own memory goes back as
// soon as nothing else holds it, and the build finds the slice in place. Freed memory that the
// arena would keep for reuse goes back as the slab fills, so that the series is never resident
// twice over. A slice whose layout is not the slab's stays as it is (the build refuses it).
void moveCachedSlicesIntoSlab(const QList<QString>& sortedImageIds, const std::shared_ptr<ScalarSlab>& slab)
{
    IImageCache* cache = IImageCache::instance();
    qint64 leftBehind = 0; // bytes moved whose old memory did not go back yet
    for (int k = 0; k < sortedImageIds.size() && k < slab->sliceCount(); ++k) {
        std::optional<IImage> cached = cache->getImage(sortedImageIds.at(k));
        vtkImageData* image = cached ? cached->imageData.GetPointer() : nullptr;
        if (!image || image->GetDimensions()[2] != 1) continue;
        const qint64 bytes = sliceByteCountOf(image);
        if (scalarBytesOf(image) < bytes || !image->GetScalarPointer()) continue;
        if (!slab->setLayout(image->GetScalarType(), image->GetNumberOfScalarComponents(),
                             vtkIdType(image->GetDimensions()[0]) * image->GetDimensions()[1])) {
            continue;
        }
        if (image->GetScalarPointer() == slab->sliceStart(k)) continue; // decoded in place
        vtkSmartPointer<vtkDataArray> place = slab->sliceArray(k);
        if (!place) continue;
        std::memcpy(place->GetVoidPointer(0), image->GetScalarPointer(), std::size_t(bytes));
        shareSliceWithVolume(*cached, place);
        cached.reset();
        leftBehind += bytes;
        leftBehind -= giveBackKeptScalarMemory(leftBehind);
    }
}

// Reads the tags of the ids' files and sorts them the way the build will, then gives each id
// its slice of `slab`, so that the frames are decoded into the volume's memory and the slices
// already cached move there. Slices that make no volume are found here, before any frame is
// requested, and returned. Ids of other schemes, unreadable files and series that do not sort
// leave the slab unused: the build then copies the slices as they come.
std::optional<core::utilities::SliceGeometryProblem> placeSlicesForBuild(const QList<QString>& imageIds,
                                                                         const std::shared_ptr<ScalarSlab>& slab)
{
    try {
        if (!readFileTags(imageIds)) return std::nullopt;
        const core::utilities::SortedImageIds sorted = core::utilities::sortImageIdsAndGetSpacing(imageIds);
        if (auto problem = core::utilities::findSliceGeometryProblem(imageIds)) return problem;
        placeSlices(sorted.sortedImageIds, slab);
        moveCachedSlicesIntoSlab(sorted.sortedImageIds, slab);
    } catch (const std::exception& error) {
        qInfo().noquote() << QStringLiteral("体数据切片未预先定位，构建时复制: reason=%1").arg(QString::fromUtf8(error.what()));
    } catch (...) {
    }
    return std::nullopt;
}

IImageVolume buildVolumeFromImages(const QString& volumeId, const QList<QFuture<IImage>>& imageFutures,
                                   const std::shared_ptr<ScalarSlab>& slab)
{
    // No frame is placed into the slab from here on.
    forgetSlicePlacements(slab);
    QList<IImage> images;
    images.reserve(imageFutures.size());
    for (const QFuture<IImage>& future : imageFutures) {
        QFuture<IImage> copy = future;
        copy.waitForFinished(); // rethrows the image's own failure
        if (copy.resultCount() == 0) fail("buildVolumeFromImages: 影像加载已取消");
        images.append(copy.result());
    }
    if (volumeId.isEmpty() || images.isEmpty() || !images.first().imageData) {
        fail("buildVolumeFromImages: volumeId 或 images 不能为空");
    }

    QList<QString> givenIds;
    QHash<QString, IImage> byId;
    for (const IImage& image : images) {
        givenIds.append(image.imageId);
        byId.insert(image.imageId, image);
    }
    const core::utilities::SortedImageIds sorted = core::utilities::sortImageIdsAndGetSpacing(givenIds);
    // One spacing places every slice only when the slices are parallel and evenly spaced; the
    // grid fitted to all of them then gives the volume's origin and spacing.
    const core::utilities::SliceGeometry geometry = core::utilities::checkSliceGeometry(givenIds);
    if (geometry.problem) throw sliceGeometryError("buildVolumeFromImages", *geometry.problem);

    QList<IImage> slices;
    for (const QString& id : sorted.sortedImageIds) {
        auto found = byId.constFind(id);
        if (found == byId.constEnd()) fail("buildVolumeFromImages: 排序结果包含未加载 imageId");
        slices.append(found.value());
    }

    vtkImageData* first = slices.first().imageData;
    if (!first || first->GetDimensions()[0] < 1 || first->GetDimensions()[1] < 1) {
        fail("buildVolumeFromImages: 首帧尺寸无效");
    }
    const int columns = first->GetDimensions()[0];
    const int rows = first->GetDimensions()[1];
    const int scalarType = first->GetScalarType();
    const int components = first->GetNumberOfScalarComponents();
    const qint64 sliceByteCount = sliceByteCountOf(first);

    IImageVolume volume;
    volume.volumeId = volumeId;
    volume.imageIds = sorted.sortedImageIds;
    volume.dimensions[0] = columns;
    volume.dimensions[1] = rows;
    volume.dimensions[2] = int(slices.size());
    volume.spacing[0] = first->GetSpacing()[0];
    volume.spacing[1] = first->GetSpacing()[1];
    if (geometry.grid) {
        volume.spacing[2] = geometry.grid->spacing;
        std::copy(geometry.grid->origin.begin(), geometry.grid->origin.end(), volume.origin);
    } else {
        // One slice, or frames of one place.
        volume.spacing[2] = sorted.zSpacing;
        std::copy(sorted.origin, sorted.origin + 3, volume.origin);
    }
    vtkMatrix3x3* matrix = first->GetDirectionMatrix();
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            volume.direction[column * 3 + row] = matrix ? matrix->GetElement(row, column) : (row == column ? 1 : 0);
        }
    }

    auto data = vtkSmartPointer<vtkImageData>::New();
    data->SetExtent(0, columns - 1, 0, rows - 1, 0, int(slices.size()) - 1);
    data->SetSpacing(volume.spacing);
    data->SetOrigin(volume.origin);
    data->SetDirectionMatrix(volume.direction[0], volume.direction[3], volume.direction[6], volume.direction[1],
                             volume.direction[4], volume.direction[7], volume.direction[2], volume.direction[5],
                             volume.direction[8]);
    // The slab that the frames were decoded into when its layout is the slices', else memory of
    // the volume's own.
    vtkSmartPointer<vtkDataArray> inSlab;
    if (slab && slab->sliceCount() == slices.size() &&
        slab->setLayout(scalarType, components, vtkIdType(columns) * rows)) {
        inSlab = slab->wholeArray();
    }
    if (inSlab) {
        data->GetPointData()->SetScalars(inSlab);
    } else if (!allocateImageScalars(data, scalarType, components)) {
        fail("buildVolumeFromImages: 体数据像素内存分配失败");
    }
    // A failed allocation leaves an empty array whose slice pointers are not usable.
    if (scalarBytesOf(data) < sliceByteCount * qint64(slices.size())) {
        fail("buildVolumeFromImages: 切片像素指针无效");
    }

    QList<int> copied;
    for (int k = 0; k < slices.size(); ++k) {
        vtkImageData* slice = slices.at(k).imageData;
        if (!slice) fail("buildVolumeFromImages: 切片 imageData 为空");
        if (slice->GetDimensions()[0] != columns || slice->GetDimensions()[1] != rows ||
            slice->GetScalarType() != scalarType || slice->GetNumberOfScalarComponents() != components) {
            fail("buildVolumeFromImages: 切片尺寸或标量类型不一致");
        }
        const void* source = scalarBytesOf(slice) >= sliceByteCount ? slice->GetScalarPointer() : nullptr;
        void* target = data->GetScalarPointer(0, 0, k);
        if (!source || !target) fail("buildVolumeFromImages: 切片像素指针无效");
        if (source == target) continue; // decoded in place
        std::memcpy(target, source, size_t(sliceByteCount));
        copied.append(k);
    }
    volume.imageData = data;
    if (inSlab) {
        for (int k : copied) shareSliceWithVolume(slices.at(k), slab->sliceArray(k));
    }

    const data::dicom::MetaData& metaData = data::dicom::MetaData::instance();
    volume.frameOfReferenceUID = firstModuleValue(givenIds, [&](const QString& id) -> std::optional<QString> {
        auto plane = data::dicom::getImagePlaneModuleMetadata(metaData, id);
        return plane ? plane->frameOfReferenceUID : std::nullopt;
    });
    volume.modality = firstModuleValue(givenIds, [&](const QString& id) -> std::optional<QString> {
        auto series = data::dicom::getGeneralSeriesModuleMetadata(metaData, id);
        return series ? series->modality : std::nullopt;
    });
    volume.preScale = slices.first().preScale;
    volume.sizeInBytes = qint64(slices.size()) * sliceByteCount;

    IImageVolumeCache::instance()->putVolume(volume);
    IImageVolumeCache::instance()->removeVolumeLoadObject(volumeId);
    return volume;
}

void forgetBuild(const QString& volumeId, const char* reason)
{
    IImageVolumeCache::instance()->removeVolumeLoadObject(volumeId);
    qWarning().noquote() << QStringLiteral("体数据构建失败: volumeId=%1 reason=%2")
                                .arg(volumeId, QString::fromUtf8(reason));
}

// The frame requests of a build, posted to the caller's thread. It holds the build's promise:
// should the step never run because the application is being torn down, the step (and with
// it the promise) is left alone, since finishing the promise while the dropped event is
// destroyed would post an event under the event list's lock and hang the exit.
struct QueuedFrameRequests : QObject {
    std::shared_ptr<QPromise<IImageVolume>> promise;
};

// The build ends on a pool thread; like an image load, each caller gets its own future,
// completed on the caller's thread by a watcher, so a caller that waits in its event loop is
// woken by the completion.
QFuture<IImageVolume> deliverToCaller(const QFuture<IImageVolume>& build)
{
    return data::dicom::loaders::forwardFuture(build);
}

} // namespace

QFuture<IImageVolume> createAndCacheVolume(const QString& volumeId, const QList<QString>& imageIds)
{
    if (volumeId.isEmpty() || imageIds.isEmpty()) {
        return makeFailedFuture<IImageVolume>(QStringLiteral("createAndCacheVolume: volumeId 和 imageIds 不能为空"));
    }
    IImageVolumeCache* cache = IImageVolumeCache::instance();
    if (auto cached = cache->getVolume(volumeId)) return makeFinishedFuture<IImageVolume>(*cached);
    if (auto running = cache->getVolumeLoadObject(volumeId)) return deliverToCaller(*running);

    auto slab = std::make_shared<ScalarSlab>(int(imageIds.size()));
    auto assembled = std::make_shared<QPromise<IImageVolume>>();
    assembled->start();
    QFuture<IImageVolume> build =
        assembled->future().then([volumeId, slab](QFuture<IImageVolume> done) -> IImageVolume {
            forgetSlicePlacements(slab);
            // The caller gets the build's own reason; only an exception without one
            // becomes "unknown error".
            try {
                return done.result();
            } catch (const SliceGeometryError& error) {
                // Kept as its own type, so that callers can tell the user where the slices fail.
                forgetBuild(volumeId, error.what());
                throw SliceGeometryError(error.problem(), std::string("createAndCacheVolume: ") + error.what());
            } catch (const std::exception& error) {
                forgetBuild(volumeId, error.what());
                throw std::runtime_error(std::string("createAndCacheVolume: ") + error.what());
            } catch (...) {
                IImageVolumeCache::instance()->removeVolumeLoadObject(volumeId);
                throw std::runtime_error("createAndCacheVolume: unknown error");
            }
        });
    // Registered before anything starts, so the build cannot end (and remove its load object)
    // before the load object is there.
    cache->putVolumeLoadObject(volumeId, build);

    // The slices' places are worked out on the pool; then the frames are requested from the
    // caller's thread (whose event loop completes the loads), decoded into those places.
    auto* caller = new QueuedFrameRequests;
    caller->promise = assembled;
    assemblyPool()->start([volumeId, imageIds, slab, caller]() {
        const std::optional<core::utilities::SliceGeometryProblem> refused = placeSlicesForBuild(imageIds, slab);
        QMetaObject::invokeMethod(
            caller,
            [volumeId, imageIds, slab, caller, refused]() {
                const std::shared_ptr<QPromise<IImageVolume>> assembled = std::move(caller->promise);
                caller->deleteLater();
                if (refused) {
                    assembled->setException(std::make_exception_ptr(sliceGeometryError("placeSlicesForBuild", *refused)));
                    assembled->finish();
                    return;
                }
                QList<QFuture<IImage>> futures = loadAndCacheIImages(imageIds, data::dicom::loaders::intentFromInt(2));
                QtFuture::whenAll(futures.begin(), futures.end())
                    .then(assemblyPool(), [volumeId, slab, assembled](QList<QFuture<IImage>> finished) {
                        try {
                            assembled->addResult(buildVolumeFromImages(volumeId, finished, slab));
                        } catch (...) {
                            assembled->setException(std::current_exception());
                        }
                        assembled->finish();
                    });
            },
            Qt::QueuedConnection);
    });
    return deliverToCaller(build);
}

QFuture<std::optional<core::utilities::SliceGeometryProblem>> findSliceGeometryProblemAsync(
    const QList<QString>& imageIds)
{
    return QtConcurrent::run(assemblyPool(),
                             [imageIds]() -> std::optional<core::utilities::SliceGeometryProblem> {
                                 try {
                                     readFileTags(imageIds);
                                     return core::utilities::findSliceGeometryProblem(imageIds);
                                 } catch (...) {
                                     return std::nullopt;
                                 }
                             });
}

} // namespace render::cache
