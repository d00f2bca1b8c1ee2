#pragma once

#include <QString>

namespace data::dicom {

namespace wadouri {

// A "wadouri:" image id taken apart.
struct ParsedImageId {
    QString fileUrl;  // the file URL without its "frame" item; key of the decoded-file cache
    QString filePath; // the local file path
    int frame = 1;    // 1-based
};

// "wadouri:file:///path?frame=N"; empty when the path is blank.
QString buildFileImageId(const QString& filePath, int frame);
// Empty fields and frame 1 when the id is not a local-file id.
ParsedImageId parseImageId(const QString& imageId);

} // namespace wadouri

// "wadors:" + storage URL; an id that already carries the prefix is returned as it is.
QString buildWadorsImageIdFromStorageUrl(const QString& storageUrl);

} // namespace data::dicom
