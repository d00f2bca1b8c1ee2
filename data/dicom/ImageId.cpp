/*
 * Builds and parses the string ids that name images: "wadouri:" ids wrap a local file URL plus a
 * 1-based frame query item, and "wadors:" ids prefix a storage URL. Parsing strips the frame item,
 * so every frame of one file yields the same file URL.
 */
#include "data/dicom/ImageId.h"

#include <QUrl>
#include <QUrlQuery>

#include <limits>

namespace data::dicom {

namespace {
const QString kWadouriPrefix = QStringLiteral("wadouri:");
const QString kWadorsPrefix = QStringLiteral("wadors:");
const QString kFrameItem = QStringLiteral("frame");
} // namespace

namespace wadouri {

QString buildFileImageId(const QString& filePath, int frame)
{
    if (filePath.trimmed().isEmpty()) return {};
    QUrl url = QUrl::fromLocalFile(filePath);
    QUrlQuery query;
    // Frames below 2, including 0 and negatives, become 1, so the id always carries a positive
    // frame; e.g. frame 0 gives "?frame=1".
    query.addQueryItem(kFrameItem, QString::number(frame < 2 ? 1 : frame));
    url.setQuery(query);
    return kWadouriPrefix + url.toString(QUrl::FullyEncoded);
}

ParsedImageId parseImageId(const QString& imageId)
{
    ParsedImageId result;
    if (!imageId.startsWith(kWadouriPrefix)) return result;
    QUrl url(imageId.mid(kWadouriPrefix.size()), QUrl::TolerantMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file")) return result;

    QUrlQuery query(url);
    if (query.hasQueryItem(kFrameItem)) {
        bool ok = false;
        const qlonglong value = query.queryItemValue(kFrameItem, QUrl::PrettyDecoded).toLongLong(&ok, 10);
        // Non-numeric, zero, negative or int-overflowing values leave the default frame 1; e.g.
        // "frame=0" or "frame=abc" both parse as frame 1.
        if (ok && value > 0 && value <= std::numeric_limits<int>::max()) result.frame = int(value);
        query.removeQueryItem(kFrameItem);
    }
    // Other query items are kept, so they stay part of the file URL and of the cache key.
    if (query.isEmpty()) url = url.adjusted(QUrl::RemoveQuery);
    else url.setQuery(query);
    result.filePath = url.toLocalFile();
    result.fileUrl = url.toString(QUrl::FullyEncoded);
    return result;
}

} // namespace wadouri

QString buildWadorsImageIdFromStorageUrl(const QString& storageUrl)
{
    if (storageUrl.isEmpty()) return {};
    if (storageUrl.startsWith(kWadorsPrefix)) return storageUrl;
    return kWadorsPrefix + storageUrl;
}

} // namespace data::dicom
