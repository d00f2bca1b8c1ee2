#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <functional>
#include <memory>

namespace data::dicom::loaders {
enum ImageRequestIntent : int;
}

namespace data::dicom::cache {

// The raw bytes of one frame as a loader delivered them.
struct ImageFrame {
    QString imageId;
    QByteArray pixelData;
    QString transferSyntaxUid; // empty when the loader has none
};

// One running or finished frame load; always held by shared pointer.
struct ImageLoadObject {
    QFuture<ImageFrame> future;
};

// Kept by the raw frame cache for volume ids; nothing reads it.
struct VolumeLoadObject {
};

// Returns at once; the load runs behind the returned object's future. An empty
// function counts as no loader; a null result means no load could be created.
using ImageLoader =
    std::function<std::shared_ptr<ImageLoadObject>(const QString& imageId, loaders::ImageRequestIntent intent)>;

} // namespace data::dicom::cache

Q_DECLARE_METATYPE(data::dicom::cache::ImageFrame)
