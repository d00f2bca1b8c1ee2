/*
 * Converts between a segment list and the XML label table of a NIfTI-1 header extension. On
 * export, the XML from writeLabelTableXml is wrapped by buildLabelTableExtension into a block
 * placed after the extender bytes. On import, readLabelTable finds that XML by searching the
 * leading bytes for its text rather than by walking esize and ecode.
 */
#include "services/segmentation/NiftiLabelTable.h"

#include "services/segmentation/NiftiHeader.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace services::nifti {

QByteArray writeLabelTableXml(const QList<models::SegmentListItem>& labels)
{
    // A copy is sorted so the caller's list stays as it is; duplicate indices are all written.
    QList<models::SegmentListItem> sorted = labels;
    std::sort(sorted.begin(), sorted.end(), [](const models::SegmentListItem& a, const models::SegmentListItem& b) {
        return a.segmentIndex < b.segmentIndex;
    });

    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(false);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("CaretExtension"));
    writer.writeStartElement(QStringLiteral("LabelTable"));
    for (const models::SegmentListItem& item : sorted) {
        // An index of 0 or below gets no entry, in line with readLabelTable dropping such keys.
        if (item.segmentIndex <= 0) continue;
        const QString name =
            item.label.isEmpty() ? QStringLiteral("Label %1").arg(item.segmentIndex) : item.label;
        writer.writeStartElement(QStringLiteral("Label"));
        writer.writeAttribute(QStringLiteral("Key"), QString::number(item.segmentIndex));
        writer.writeCharacters(name);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument(); // ends with a line break
    return xml;
}

QByteArray buildLabelTableExtension(const QByteArray& xml)
{
    // Example: 100 bytes of XML give (100 + 8 + 15) / 16 * 16 = 112, so 4 zero bytes pad the
    // block.
    const qsizetype size = (xml.size() + 8 + 15) / 16 * 16;
    QByteArray extension(size, '\0');
    qToLittleEndian<std::int32_t>(std::int32_t(size), extension.data());
    qToLittleEndian<std::int32_t>(kLabelTableExtensionCode, extension.data() + 4);
    std::copy(xml.cbegin(), xml.cend(), extension.begin() + 8);
    return extension;
}

QMap<int, QString> readLabelTable(const QByteArray& leadingBytes)
{
    QMap<int, QString> table;
    // Byte 348 is the first extender byte; a 0 there means no extension follows.
    if (leadingBytes.size() <= kVoxelOffsetWithoutExtension || leadingBytes.at(kHeaderSize) == 0) return table;
    const qsizetype start = leadingBytes.indexOf("<?xml", kVoxelOffsetWithoutExtension);
    if (start < 0) return table;
    static const QByteArray closing = QByteArrayLiteral("</CaretExtension>");
    // A table that does not close within the leading bytes gives an empty map.
    const qsizetype end = leadingBytes.indexOf(closing, start);
    if (end < 0) return table;

    QXmlStreamReader reader(QString::fromUtf8(leadingBytes.mid(start, end + closing.size() - start)));
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("Label")) continue;
        bool converted = false;
        const qlonglong key = reader.attributes().value(QLatin1String("Key")).toLongLong(&converted, 10);
        const QString name = reader.readElementText().trimmed();
        // The range check comes before the int cast, so a key such as 3000000000 is dropped rather
        // than wrapped.
        if (converted && key > 0 && key <= std::numeric_limits<std::int32_t>::max() && !name.isEmpty()) {
            table.insert(int(key), name);
        }
    }
    return table;
}

} // namespace services::nifti
