/*
 * Builds dialog rows straight from a file read with GDCM, one row per element of a data set in the
 * data set's iteration order. Sequences become "Item n" child rows that recurse into each item's
 * nested data set. The tag text, keyword (or name) and VR come from GDCM's public dictionary and
 * the element itself. Values are formatted here: binary numbers through numbersOf, long values as
 * a byte count, and anything else through the project's text decoder. tagItemsOfFile returns no
 * rows when the file cannot be read.
 */
#pragma once

// Builds tag rows from a real file for the tag dialog's tests: one row per element in tag
// order, sequences nested as "Item n" rows, numbers of little-endian files read as numbers.
#include "data/dicom/TagRead.h"
#include "ui/rightPanel/StandaloneDicomTagItem.h"

#include <QtEndian>

#include <gdcmDataSet.h>
#include <gdcmDict.h>
#include <gdcmDicts.h>
#include <gdcmGlobal.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfItems.h>

namespace rightpaneltest {

// Reads consecutive values of T and joins them with backslashes. Trailing bytes too short for one
// T are dropped, so 6 bytes read as quint32 give one value. Reals are printed with 15 significant
// digits.
template <typename T>
QString numbersOf(const char* bytes, qsizetype length)
{
    QStringList values;
    for (qsizetype offset = 0; offset + qsizetype(sizeof(T)) <= length; offset += sizeof(T)) {
        const T value = qFromLittleEndian<T>(bytes + offset);
        if constexpr (std::is_floating_point_v<T>) {
            values << QString::number(double(value), 'g', 15);
        } else {
            values << QString::number(value);
        }
    }
    return values.join(QLatin1Char('\\'));
}

inline QList<StandaloneDicomTagItem> tagItemsOf(const gdcm::DataSet& dataSet)
{
    const gdcm::Dict& dictionary = gdcm::Global::GetInstance().GetDicts().GetPublicDict();
    QList<StandaloneDicomTagItem> rows;
    for (const gdcm::DataElement& element : dataSet.GetDES()) {
        const gdcm::Tag tag = element.GetTag();
        StandaloneDicomTagItem row;
        row.tag = QStringLiteral("(%1,%2)")
                      .arg(tag.GetGroup(), 4, 16, QLatin1Char('0'))
                      .arg(tag.GetElement(), 4, 16, QLatin1Char('0'))
                      .toUpper();
        const gdcm::DictEntry& entry = dictionary.GetDictEntry(tag);
        row.keyword = QString::fromLatin1(entry.GetKeyword());
        // Falls back to the entry's name when the dictionary has no keyword.
        if (row.keyword.isEmpty()) row.keyword = QString::fromLatin1(entry.GetName());
        gdcm::VR vr = element.GetVR();
        // An element without its own VR takes the dictionary's VR.
        if (vr == gdcm::VR::INVALID) vr = entry.GetVR();
        const char* vrText = gdcm::VR::GetVRString(vr);
        row.vr = vrText ? QString::fromLatin1(vrText).trimmed() : QString();

        if (vr == gdcm::VR::SQ) {
            const gdcm::SmartPointer<gdcm::SequenceOfItems> items = element.GetValueAsSQ();
            const qsizetype count = items ? qsizetype(items->GetNumberOfItems()) : 0;
            // A count of 2 gives "Sequence (2 items)"; a missing sequence gives plain "Sequence"
            // and no children.
            row.value = items ? QStringLiteral("Sequence (%1 item%2)").arg(count).arg(count == 1 ? "" : "s")
                              : QStringLiteral("Sequence");
            for (qsizetype i = 1; i <= count; ++i) {
                // GDCM numbers the items from 1.
                const gdcm::DataSet& nested = items->GetItem(i).GetNestedDataSet();
                const qsizetype size = qsizetype(nested.Size());
                row.children << StandaloneDicomTagItem{QStringLiteral("Item %1").arg(i), QString(), QString(),
                                                       QStringLiteral("%1 tag%2").arg(size).arg(size == 1 ? "" : "s"),
                                                       tagItemsOf(nested)};
            }
        } else if (const gdcm::ByteValue* value = element.GetByteValue(); value && value->GetLength() > 0) {
            const qsizetype length = value->GetLength();
            const char* bytes = value->GetPointer();
            // Over 512 bytes, the value is shown as a byte count whatever its VR, e.g. "Binary
            // (32768 bytes)".
            if (length > 512) {
                row.value = QStringLiteral("Binary (%1 bytes)").arg(length);
            } else if (vr == gdcm::VR::US) {
                row.value = numbersOf<quint16>(bytes, length);
            } else if (vr == gdcm::VR::SS) {
                row.value = numbersOf<qint16>(bytes, length);
            } else if (vr == gdcm::VR::UL) {
                row.value = numbersOf<quint32>(bytes, length);
            } else if (vr == gdcm::VR::SL) {
                row.value = numbersOf<qint32>(bytes, length);
            } else if (vr == gdcm::VR::FL) {
                row.value = numbersOf<float>(bytes, length);
            } else if (vr == gdcm::VR::FD) {
                row.value = numbersOf<double>(bytes, length);
            }
            // Values not read as numbers go through the text decoder; decoded text that holds a
            // NUL is shown as binary instead.
            if (row.value.isEmpty()) {
                row.value = data::dicom::tagRead::decodeTextByteValue(dataSet, *value);
                if (row.value.contains(QChar(0))) row.value = QStringLiteral("Binary (%1 bytes)").arg(length);
            }
        }
        rows << row;
    }
    return rows;
}

inline QList<StandaloneDicomTagItem> tagItemsOfFile(const QString& path)
{
    gdcm::Reader reader;
    reader.SetFileName(path.toLocal8Bit().constData());
    if (!reader.Read()) return {};
    return tagItemsOf(reader.GetFile().GetDataSet());
}

} // namespace rightpaneltest
