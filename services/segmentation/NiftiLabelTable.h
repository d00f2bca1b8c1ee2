#pragma once

// The XML label table that labelmap files carry in their header extension (ecode 6):
// <CaretExtension><LabelTable><Label Key="1">name</Label>...</LabelTable></CaretExtension>
#include "services/models/SegmentListItem.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace services::nifti {

inline constexpr int kLabelTableExtensionCode = 6;

// The UTF-8 XML of the labels with an index above 0, in ascending index order; an empty
// name becomes "Label <index>".
QByteArray writeLabelTableXml(const QList<models::SegmentListItem>& labels);

// The extension block: esize (the smallest multiple of 16 that holds 8 + the XML),
// ecode 6, the XML, zero padding.
QByteArray buildLabelTableExtension(const QByteArray& xml);

// The label table found in the leading bytes of a file's content: empty when there is no
// extension, no table, or nothing readable in it. Keys above 0 with non-empty trimmed names;
// a later key replaces an earlier one; reading stops at the first XML error.
QMap<int, QString> readLabelTable(const QByteArray& leadingBytes);

} // namespace services::nifti
