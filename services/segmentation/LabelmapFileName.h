#pragma once

#include <QString>

namespace services {

// The stored labelmap file name of a segmentation id: the id followed by ".nii.gz", with
// every character that could reach outside its folder or is no printable name character
// ("/", "\", control characters) and "%" and "~" themselves written as "%XX" of their UTF-8
// bytes. Ids of plain letters, digits and punctuation keep their name, and two ids that
// differ never share one. A name that would pass the file system's 255-byte limit keeps its
// first bytes and ends in "~" with the SHA-1 of the id, so it still differs from every other.
// Empty for an empty id.
QString labelmapFileName(const QString& segmentationId);

} // namespace services
