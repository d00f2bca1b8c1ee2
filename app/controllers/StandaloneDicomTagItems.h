#pragma once

#include "ui/rightPanel/StandaloneDicomTagItem.h"

#include <QList>
#include <QString>

namespace gdcm {
class DataSet;
}

namespace app::standalone::controllers {

// Sequences nested deeper than this are not expanded.
inline constexpr int kMaxDicomTagSequenceDepth = 16;
// Values longer than this are measured, not decoded.
inline constexpr int kMaxDicomTagDecodedBytes = 512;

// One row per element of the data set, in tag order; sequence items nest under their
// sequence. Numeric values are read as the data set holds them (GDCM brings big-endian data
// sets to the machine's byte order when it reads them); elements of implicit-VR data sets take
// their VR from the public dictionary. maxDepthText is the value of the row that ends a
// sequence met at the maximum depth. Any thread: the walk holds the process-wide tag lock.
QList<StandaloneDicomTagItem> buildDicomTagItems(const gdcm::DataSet& dataSet, int depth,
                                                 const QString& maxDepthText);

// The rows of an image's data set: from the metadata store, or for a local file from the
// decoded-file cache (read when not cached, without its pixel values; the entry is unpinned at
// once). A local file's stored pixel data gets a row of its own. Empty when no data set could
// be had. Any thread; meant to run off the GUI thread.
QList<StandaloneDicomTagItem> loadDicomTagItemsForImageId(const QString& imageId, const QString& maxDepthText);

} // namespace app::standalone::controllers
