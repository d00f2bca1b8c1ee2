#pragma once

// The frames of the whole library for the study list, read in two index scans.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace services::standalone::detail {

// The list that receives a series' image ids, or nullptr when the series is not listed.
using SeriesImageIdTarget = std::function<QStringList*(const QString& seriesInstanceUid)>;

// Appends the image id of every frame of the library to its series' list, in display order:
// by instance number as an integer, then by frame, then by image id (a NULL id gives an empty
// text). Returns false after logging when the frames cannot be read; a series whose own read
// fails is logged and left empty.
bool appendLibraryFramesInDisplayOrder(const QSqlDatabase& db, const SeriesImageIdTarget& target);

} // namespace services::standalone::detail
