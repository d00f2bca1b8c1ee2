#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace data::dicom {

// Decodes the bytes of a DICOM text value by the values of Specific Character Set (0008,0005)
// (already split at backslashes, normalised to upper case, first value possibly empty).
// Single-byte ISO 8859 sets, UTF-8, GB18030, GBK and the ISO 2022 code extensions
// (JIS X 0201/0208/0212, KS X 1001, GB 2312 and the 8859 G1 sets) are understood; an absent or
// unknown set decodes as Latin-1.
QString decodeDicomText(const QByteArray& bytes, const QStringList& characterSets);

// Normalises the raw bytes of a Specific Character Set element into its values.
QStringList parseSpecificCharacterSet(const QByteArray& raw);

} // namespace data::dicom
