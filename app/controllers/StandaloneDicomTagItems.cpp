/*
 * Turns a DICOM data set into display rows for a tag panel, each holding the tag, keyword, VR and
 * value, with sequence items nested under their sequence. loadDicomTagItemsForImageId finds the
 * data set and passes it to buildDicomTagItems. It looks in the decoded-file cache first for a
 * local file, then in the metadata store. buildDicomTagItems takes the process-wide tag lock and
 * hands the data set to walk. walk formats each element through displayVr, keywordText, tagText
 * and valueText, and recurses into sequence items, passing down the data set whose character set
 * applies. A local file's pixel data is not in the data set, so it is appended afterwards as a row
 * that shows only its length.
 */
#include "app/controllers/StandaloneDicomTagItems.h"

#include "data/dicom/DataSetCacheManager.h"
#include "data/dicom/ImageId.h"
#include "data/dicom/MetaDataManager.h"
#include "data/dicom/TagLock.h"
#include "data/dicom/TagRead.h"

#include <QDebug>
#include <QStringList>

#include <gdcmDataSet.h>
#include <gdcmDict.h>
#include <gdcmDicts.h>
#include <gdcmGlobal.h>
#include <gdcmSequenceOfItems.h>

#include <mutex>
#include <optional>

namespace app::standalone::controllers {
namespace {

namespace tagRead = data::dicom::tagRead;

// Specific Character Set. Whether an item holds this element decides which data set decodes the
// text values in that item.
const gdcm::Tag kSpecificCharacterSet(0x0008, 0x0005);
const gdcm::Tag kPixelData(0x7FE0, 0x0010);

QString binaryText(quint64 length)
{
    // For example, 600 gives "Binary (600 bytes)".
    return QStringLiteral("Binary (%1 bytes)").arg(length);
}

const gdcm::DictEntry& publicDictEntry(const gdcm::Tag& tag)
{
    return gdcm::Global::GetInstance().GetDicts().GetPublicDict().GetDictEntry(tag);
}

// The element's VR; implicit-VR data sets leave it unset, then the public dictionary tells.
gdcm::VR::VRType displayVr(const gdcm::DataElement& element)
{
    const gdcm::VR::VRType vr = element.GetVR();
    if (vr != gdcm::VR::INVALID) return vr;
    return publicDictEntry(element.GetTag()).GetVR();
}

QString vrText(gdcm::VR::VRType vr)
{
    if (vr == gdcm::VR::INVALID) return {};
    const char* text = gdcm::VR::GetVRString(vr);
    // Trimmed so that no surrounding whitespace from the library's VR string reaches the row.
    return text ? QString::fromLatin1(text).trimmed() : QString();
}

QString keywordText(const gdcm::Tag& tag)
{
    const gdcm::DictEntry& entry = publicDictEntry(tag);
    const char* keyword = entry.GetKeyword();
    // The keyword is preferred, then the descriptive name, then empty when the dictionary has
    // neither.
    if (keyword && *keyword) return QString::fromLatin1(keyword);
    const char* name = entry.GetName();
    return name && *name ? QString::fromLatin1(name) : QString();
}

QString tagText(const gdcm::Tag& tag)
{
    // Four hex digits each, zero-padded and upper-cased: group 0x7FE0, element 0x0010 gives
    // "(7FE0,0010)".
    return QStringLiteral("(%1,%2)")
        .arg(tag.GetGroup(), 4, 16, QLatin1Char('0'))
        .arg(tag.GetElement(), 4, 16, QLatin1Char('0'))
        .toUpper();
}

// Width of one value of a binary numeric VR; 0 for every other VR.
int numericWidth(gdcm::VR::VRType vr)
{
    switch (vr) {
    case gdcm::VR::FD: return 8;
    case gdcm::VR::FL:
    case gdcm::VR::SL:
    case gdcm::VR::UL: return 4;
    case gdcm::VR::SS:
    case gdcm::VR::US:
    case gdcm::VR::US_SS: return 2;
    default: return 0;
    }
}

// The values as the data set holds them, through the project's typed reads (which also settle
// US or SS by Pixel Representation); empty when they cannot be read.
QString numericText(const gdcm::DataSet& dataSet, const gdcm::DataElement& element, gdcm::VR::VRType vr)
{
    const gdcm::Tag& tag = element.GetTag();
    const auto values = tagRead::readTagNumberValues(dataSet, tag.GetGroup(), tag.GetElement(), 0);
    if (!values || values->isEmpty()) return {};
    const bool real = vr == gdcm::VR::FD || vr == gdcm::VR::FL;
    QStringList texts;
    texts.reserve(values->size());
    for (const QVariant& value : *values) {
        const double number = value.toDouble();
        // Real VRs keep 15 significant digits. Integer VRs go through the double and are truncated
        // to qint64, so 512.0 prints as "512".
        texts << (real ? QString::number(number, 'g', 15) : QString::number(qint64(number)));
    }
    // Multiple values are joined with the DICOM backslash separator, e.g. "512\512".
    return texts.join(QLatin1Char('\\'));
}

QString valueText(const gdcm::DataSet& dataSet, const gdcm::DataSet& charsetSource, const gdcm::DataElement& element,
                  gdcm::VR::VRType vr)
{
    const gdcm::ByteValue* bytes = element.GetByteValue();
    // A missing, empty or pointerless byte value gives an empty cell.
    if (!bytes || bytes->GetLength() == 0 || !bytes->GetPointer()) return {};
    const quint64 length = bytes->GetLength();
    // Past kMaxDicomTagDecodedBytes (512) the bytes are not decoded; the cell shows only their
    // length.
    if (length > quint64(kMaxDicomTagDecodedBytes)) return binaryText(length);
    const int width = numericWidth(vr);
    // A value shorter than one number skips the typed read. If the read yields nothing, the bytes
    // fall through to text decoding.
    if (width > 0 && length >= quint64(width)) {
        const QString numbers = numericText(dataSet, element, vr);
        if (!numbers.isEmpty()) return numbers;
    }
    const QString text = tagRead::decodeTextByteValue(charsetSource, *bytes);
    // An embedded NUL means the bytes are not text, so only their length is shown.
    return text.contains(QChar(u'\0')) ? binaryText(length) : text;
}

// The sequence an SQ element holds, parsed when GDCM left it as bytes; null when there is none.
gdcm::SmartPointer<gdcm::SequenceOfItems> sequenceOf(const gdcm::DataElement& element)
{
    if (element.IsEmpty()) return nullptr;
    // A parse that throws becomes null, so the row shows a plain "Sequence" with no children
    // instead of failing the walk.
    try {
        return element.GetValueAsSQ();
    } catch (...) {
        return nullptr;
    }
}

// depth counts sequence levels below the caller's starting depth. inheritedCharset supplies the
// character set when this data set has none of its own.
QList<StandaloneDicomTagItem> walk(const gdcm::DataSet& dataSet, const gdcm::DataSet& inheritedCharset, int depth,
                                   const QString& maxDepthText)
{
    // An item without its own Specific Character Set is written in that of the data set around it.
    const gdcm::DataSet& charsetSource =
        dataSet.FindDataElement(kSpecificCharacterSet) ? dataSet : inheritedCharset;
    QList<StandaloneDicomTagItem> rows;
    for (auto it = dataSet.Begin(); it != dataSet.End(); ++it) {
        const gdcm::DataElement& element = *it;
        const gdcm::VR::VRType vr = displayVr(element);
        StandaloneDicomTagItem row;
        row.tag = tagText(element.GetTag());
        row.keyword = keywordText(element.GetTag());
        row.vr = vrText(vr);
        if (vr != gdcm::VR::SQ) {
            row.value = valueText(dataSet, charsetSource, element, vr);
            rows.append(std::move(row));
            continue;
        }
        const gdcm::SmartPointer<gdcm::SequenceOfItems> sequence = sequenceOf(element);
        if (!sequence) {
            row.value = QStringLiteral("Sequence");
            rows.append(std::move(row));
            continue;
        }
        const auto count = sequence->GetNumberOfItems();
        // One item gives "Sequence (1 item)"; three give "Sequence (3 items)".
        row.value = QStringLiteral("Sequence (%1 item%2)").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
        // At depth 16 the sequence gets one marker child carrying maxDepthText instead of its
        // items, which bounds the recursion.
        if (depth >= kMaxDicomTagSequenceDepth) {
            row.children.append(
                StandaloneDicomTagItem{QString(), kMaxSequenceDepthKeyword, QString(), maxDepthText, {}});
        } else {
            // Sequence items are numbered from 1, so the loop runs from 1 to count inclusive.
            for (gdcm::SequenceOfItems::SizeType i = 1; i <= count; ++i) {
                const gdcm::DataSet& nested = sequence->GetItem(i).GetNestedDataSet();
                const auto elements = nested.Size();
                StandaloneDicomTagItem item;
                item.tag = QStringLiteral("Item %1").arg(i);
                item.value = QStringLiteral("%1 tag%2").arg(elements).arg(elements == 1 ? QString() : QStringLiteral("s"));
                // Each item passes this level's charset source and one more level of depth into
                // the recursion.
                item.children = walk(nested, charsetSource, depth + 1, maxDepthText);
                row.children.append(std::move(item));
            }
        }
        rows.append(std::move(row));
    }
    return rows;
}

// A row for the stored pixel data of a local file, which is read per frame and so is not in
// the data set.
std::optional<StandaloneDicomTagItem> pixelDataRow(const data::dicom::wadouri::LoadedDataSet& loaded)
{
    const data::dicom::pixels::StoredPixelData& pixels = loaded.pixels;
    if (!pixels.present) return std::nullopt;
    quint64 length = pixels.length;
    // For encapsulated data the length is the sum of the fragment lengths, replacing
    // pixels.length.
    if (pixels.encapsulated) {
        length = 0;
        for (const data::dicom::file::ScannedFragment& fragment : pixels.fragments) length += fragment.length;
    }
    StandaloneDicomTagItem row;
    row.tag = tagText(kPixelData);
    row.keyword = keywordText(kPixelData);
    // An empty scanned VR falls back to the public dictionary's VR for Pixel Data.
    row.vr = pixels.vr.isEmpty() ? vrText(publicDictEntry(kPixelData).GetVR()) : QString::fromLatin1(pixels.vr);
    // A zero length leaves the value cell empty.
    row.value = length > 0 ? binaryText(length) : QString();
    return row;
}

} // namespace

QList<StandaloneDicomTagItem> buildDicomTagItems(const gdcm::DataSet& dataSet, int depth, const QString& maxDepthText)
{
    // The whole walk runs under the tag lock. The lock is recursive, so a thread that already
    // holds it can still call in.
    std::lock_guard<std::recursive_mutex> guard(data::dicom::tagRead::tagLock());
    // At the top level the data set is its own character-set source.
    return walk(dataSet, dataSet, depth, maxDepthText);
}

QList<StandaloneDicomTagItem> loadDicomTagItemsForImageId(const QString& imageId, const QString& maxDepthText)
{
    if (imageId.isEmpty()) return {};
    std::shared_ptr<const gdcm::DataSet> dataSet;
    std::shared_ptr<const data::dicom::wadouri::LoadedDataSet> loaded;
    // Only image ids that parse to a file URL go through the cache. Otherwise the key is empty and
    // only the metadata store is asked.
    const QString key = data::dicom::wadouri::parseImageId(imageId).fileUrl;
    if (!key.isEmpty()) {
        // Through the cache even when the metadata store holds the data set: the entry also
        // tells where the pixel data lies. A cached entry costs nothing; otherwise only the
        // elements in front of the pixel data are read.
        data::dicom::wadouri::DataSetCacheManager& cache = data::dicom::wadouri::DataSetCacheManager::instance();
        try {
            loaded = cache.load(key);
        } catch (const std::exception& error) {
            // A failed load is logged, and the metadata store is tried instead.
            qWarning().noquote() << "DICOM 标签读取失败" << "imageId=" << imageId << "error=" << error.what();
        }
        if (loaded) {
            // The entry is released at once. The shared pointer in loaded keeps the data set alive
            // for the rest of this call.
            cache.unload(key);
            dataSet = loaded->dataSet;
        }
    }
    if (!dataSet) dataSet = data::dicom::MetaDataManager::instance().get(imageId);
    if (!dataSet) return {};

    QList<StandaloneDicomTagItem> items = buildDicomTagItems(*dataSet, 0, maxDepthText);
    // The pixel row is added only when the rows came from this cache entry's own data set and that
    // data set has no Pixel Data element.
    if (loaded && loaded->dataSet == dataSet && !items.isEmpty()) {
        bool hasPixelRow = false;
        {
            // The lookup takes the tag lock, just as the walk does.
            std::lock_guard<std::recursive_mutex> guard(data::dicom::tagRead::tagLock());
            hasPixelRow = dataSet->FindDataElement(kPixelData);
        }
        if (!hasPixelRow) {
            if (auto row = pixelDataRow(*loaded)) items.append(std::move(*row));
        }
    }
    return items;
}

} // namespace app::standalone::controllers
