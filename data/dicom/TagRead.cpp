#include "data/dicom/TagRead.h"

#include "data/dicom/CharacterSetDecoder.h"
#include "data/dicom/TagLock.h"

#include <QHash>
#include <QRegularExpression>

#include <gdcmByteValue.h>
#include <gdcmDataElement.h>
#include <gdcmDataSet.h>
#include <gdcmDict.h>
#include <gdcmDicts.h>
#include <gdcmGlobal.h>
#include <gdcmObject.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmSmartPointer.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace data::dicom::tagRead {
struct ReferenceCountProbe;
}

// GDCM's objects count their references for their smart pointers, which are friends of the
// counter; this specialisation only reads it. Counts change under the tag lock only.
namespace gdcm {
template <>
class SmartPointer<data::dicom::tagRead::ReferenceCountProbe> {
public:
    static long count(const Object& object) { return object.ReferenceCount; }
};
} // namespace gdcm

namespace data::dicom::tagRead {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

const gdcm::Tag kSpecificCharacterSet(0x0008, 0x0005);

// Sequence items handed out by readSequenceItemDataSet remember the character set of their parent,
// so that an item without its own (0008,0005) decodes like its parent. Keys are item addresses; a
// small fingerprint guards against a later data set that happens to reuse an address.
struct InheritedCharset {
    QStringList sets;
    std::size_t elementCount = 0;
    gdcm::Tag firstTag;
};

std::unordered_map<const gdcm::DataSet*, InheritedCharset>& inheritedCharsets()
{
    static std::unordered_map<const gdcm::DataSet*, InheritedCharset> map;
    return map;
}

gdcm::Tag firstTagOf(const gdcm::DataSet& ds)
{
    return ds.IsEmpty() ? gdcm::Tag(0xFFFF, 0xFFFF) : ds.Begin()->GetTag();
}

// Sequences that GDCM keeps encoded as a byte value (every defined-length sequence of an
// implicit-VR file) are decoded once and kept with the value they came from (the held value keeps
// its address from being reused).
struct DecodedSequence {
    gdcm::SmartPointer<gdcm::Value> source;
    gdcm::SmartPointer<gdcm::SequenceOfItems> sequence;
};

std::unordered_map<const gdcm::Value*, DecodedSequence>& decodedSequences()
{
    static std::unordered_map<const gdcm::Value*, DecodedSequence> map;
    return map;
}

// Drops decoded sequences whose source value no data set holds any more: only the entry itself
// references it, so no item handed out for it can still be in use. Runs when the map has doubled
// since the last sweep, so its size stays proportional to the live data sets.
void dropDeadDecodedSequences()
{
    static std::size_t sweepAt = 64;
    auto& map = decodedSequences();
    if (map.size() < sweepAt) return;
    for (auto it = map.begin(); it != map.end();)
        it = gdcm::SmartPointer<ReferenceCountProbe>::count(*it->second.source) <= 1 ? map.erase(it) : std::next(it);
    sweepAt = std::max<std::size_t>(64, map.size() * 2);
}

QStringList characterSetsOf(const gdcm::DataSet& ds)
{
    if (ds.FindDataElement(kSpecificCharacterSet)) {
        const gdcm::ByteValue* bv = ds.GetDataElement(kSpecificCharacterSet).GetByteValue();
        if (!bv || !bv->GetPointer() || bv->GetLength() == 0) return {};
        return parseSpecificCharacterSet(QByteArray(bv->GetPointer(), qsizetype(bv->GetLength())));
    }
    const auto& map = inheritedCharsets();
    const auto it = map.find(&ds);
    if (it != map.end() && it->second.elementCount == ds.Size() && it->second.firstTag == firstTagOf(ds))
        return it->second.sets;
    return {};
}

void rememberParentCharset(const gdcm::DataSet& parent, const gdcm::DataSet& item)
{
    auto& map = inheritedCharsets();
    if (item.FindDataElement(kSpecificCharacterSet)) return;
    const QStringList sets = characterSetsOf(parent);
    if (sets.isEmpty()) {
        map.erase(&item);
        return;
    }
    if (map.size() > 65536) map.clear();
    map[&item] = InheritedCharset{sets, item.Size(), firstTagOf(item)};
}

const gdcm::DataElement* findElement(const gdcm::DataSet& ds, std::uint16_t group, std::uint16_t element)
{
    const gdcm::Tag tag(group, element);
    if (!ds.FindDataElement(tag)) return nullptr;
    const gdcm::DataElement& de = ds.GetDataElement(tag);
    if (de.GetTag() != tag) return nullptr;
    return &de;
}

// Width of a binary numeric value representation, 0 for any other.
int binaryWidth(gdcm::VR::VRType vr)
{
    switch (vr) {
    case gdcm::VR::FD: return 8;
    case gdcm::VR::FL: return 4;
    case gdcm::VR::SL: return 4;
    case gdcm::VR::SS: return 2;
    case gdcm::VR::UL: return 4;
    case gdcm::VR::US: return 2;
    default: return 0;
    }
}

// The element's VR; implicit-VR files leave it unset, then the public dictionary tells.
gdcm::VR::VRType effectiveVr(const gdcm::DataSet& ds, const gdcm::DataElement& de)
{
    gdcm::VR::VRType vr = de.GetVR();
    if (vr != gdcm::VR::INVALID && vr != gdcm::VR::UN) return vr;
    const gdcm::Dict& dict = gdcm::Global::GetInstance().GetDicts().GetPublicDict();
    const gdcm::DictEntry& entry = dict.GetDictEntry(de.GetTag());
    vr = entry.GetVR();
    if (vr == gdcm::VR::US_SS) {
        const gdcm::DataElement* pr = findElement(ds, 0x0028, 0x0103);
        bool isSigned = false;
        if (pr && pr->GetByteValue() && pr->GetByteValue()->GetLength() >= 2) {
            std::uint16_t v = 0;
            std::memcpy(&v, pr->GetByteValue()->GetPointer(), 2);
            isSigned = v == 1;
        }
        return isSigned ? gdcm::VR::SS : gdcm::VR::US;
    }
    return vr;
}

double readBinary(const char* p, gdcm::VR::VRType vr)
{
    switch (vr) {
    case gdcm::VR::FD: { double v; std::memcpy(&v, p, 8); return v; }
    case gdcm::VR::FL: { float v; std::memcpy(&v, p, 4); return double(v); }
    case gdcm::VR::SL: { std::int32_t v; std::memcpy(&v, p, 4); return double(v); }
    case gdcm::VR::SS: { std::int16_t v; std::memcpy(&v, p, 2); return double(v); }
    case gdcm::VR::UL: { std::uint32_t v; std::memcpy(&v, p, 4); return double(v); }
    case gdcm::VR::US: { std::uint16_t v; std::memcpy(&v, p, 2); return double(v); }
    default: return 0.0;
    }
}

// The element's byte value with a binary numeric VR, with that VR and width.
struct BinaryValue {
    const gdcm::ByteValue* bytes = nullptr;
    gdcm::VR::VRType vr = gdcm::VR::INVALID;
    int width = 0;
};

BinaryValue binaryValueOf(const gdcm::DataSet& ds, const gdcm::DataElement& de)
{
    BinaryValue out;
    const gdcm::ByteValue* bv = de.GetByteValue();
    if (!bv) return out;
    const gdcm::VR::VRType vr = effectiveVr(ds, de);
    const int width = binaryWidth(vr);
    if (width == 0) return out;
    out.bytes = bv;
    out.vr = vr;
    out.width = width;
    return out;
}

const QRegularExpression& pairPattern()
{
    static const QRegularExpression re(QStringLiteral("^\\(?([0-9A-Fa-f]{4})\\s*,\\s*([0-9A-Fa-f]{4})\\)?$"));
    return re;
}

bool isAsciiSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The leading number of text: optional ASCII white space, an optional sign, digits with an
// optional point and further digits or a point and at least one digit, and an optional exponent
// with at least one digit. Converted in the C locale; nothing when there is no such prefix or
// its value is out of a double's range. `Char` is char or QChar.
template <typename Char>
std::optional<double> leadingNumber(const Char* text, qsizetype size)
{
    const auto at = [text, size](qsizetype i) -> char16_t { return i < size ? char16_t(text[i].unicode()) : u'\0'; };
    qsizetype i = 0;
    while (i < size && isAsciiSpace(at(i))) ++i;
    const qsizetype start = i;
    if (at(i) == u'+' || at(i) == u'-') ++i;
    const qsizetype digits = i;
    while (isAsciiDigit(at(i))) ++i;
    if (i > digits) {
        if (at(i) == u'.') {
            ++i;
            while (isAsciiDigit(at(i))) ++i;
        }
    } else if (at(i) == u'.' && isAsciiDigit(at(i + 1))) {
        ++i;
        while (isAsciiDigit(at(i))) ++i;
    } else {
        return std::nullopt;
    }
    if (at(i) == u'e' || at(i) == u'E') {
        qsizetype j = i + 1;
        if (at(j) == u'+' || at(j) == u'-') ++j;
        if (isAsciiDigit(at(j))) {
            while (isAsciiDigit(at(j))) ++j;
            i = j;
        }
    }
    // from_chars takes no plus sign.
    const qsizetype first = at(start) == u'+' ? start + 1 : start;
    std::string number(std::size_t(i - first), '\0');
    for (qsizetype k = first; k < i; ++k) number[std::size_t(k - first)] = char(at(k));
    double value = 0.0;
    const char* end = number.data() + number.size();
    const auto [ptr, ec] = std::from_chars(number.data(), end, value, std::chars_format::general);
    // Overflow, or an underflow of a non-zero number, is out of range.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Plain bytes read as characters by leadingNumber.
struct Byte {
    char c;
    char16_t unicode() const { return char16_t(uchar(c)); }
};

// Whether decoding the value's bytes would give the same characters, one per byte: ASCII
// without escape sequences, in a data set whose character set keeps ASCII as it is.
bool decodesAsAscii(const gdcm::DataSet& ds, const char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const uchar c = uchar(bytes[i]);
        if (c >= 0x80 || c == 0x1B) return false;
    }
    const QStringList sets = characterSetsOf(ds);
    return sets.isEmpty() ||
           (sets.size() == 1 && (sets.first() == QLatin1String("ISO_IR 100") || sets.first() == QLatin1String("ISO_IR 192")));
}

// The values of ASCII text as readTagStringValues gives them: trailing NULs dropped, split at
// backslashes, each trimmed, empty ones left out.
template <typename Visit>
void forEachAsciiValue(const char* text, std::size_t size, Visit visit)
{
    while (size > 0 && text[size - 1] == '\0') --size;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i < size && text[i] != '\\') continue;
        std::size_t b = start;
        std::size_t e = i;
        while (b < e && isAsciiSpace(char16_t(text[b]))) ++b;
        while (e > b && isAsciiSpace(char16_t(text[e - 1]))) --e;
        if (e > b && !visit(text + b, qsizetype(e - b))) return;
        start = i + 1;
    }
}

const Byte* asBytes(const char* text)
{
    static_assert(sizeof(Byte) == 1);
    return reinterpret_cast<const Byte*>(text);
}

QString trimTrailingNulsAndSpace(QString text)
{
    while (text.endsWith(QChar(u'\0'))) text.chop(1);
    return text.trimmed();
}

} // namespace

std::recursive_mutex& tagLock()
{
    // Never destroyed: data sets held by other process-wide objects are released at exit, in an
    // order unrelated to this lock's creation, and their release takes the lock.
    static std::recursive_mutex* mutex = new std::recursive_mutex;
    return *mutex;
}

std::size_t decodedSequenceCount()
{
    Guard guard(tagLock());
    return decodedSequences().size();
}

std::shared_ptr<gdcm::DataSet> makeSharedDataSet(const gdcm::DataSet& source)
{
    Guard guard(tagLock());
    return std::shared_ptr<gdcm::DataSet>(new gdcm::DataSet(source), [](gdcm::DataSet* ds) {
        Guard releaseGuard(tagLock());
        delete ds;
    });
}

std::optional<gdcm::Tag> parseTag(const QString& key)
{
    const QString trimmed = key.trimmed();
    // Eight hex digits, the form nearly every read uses, without a pattern match.
    if (trimmed.size() == 8 && std::all_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) {
            return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        })) {
        const uint value = trimmed.toUInt(nullptr, 16);
        return gdcm::Tag(std::uint16_t(value >> 16), std::uint16_t(value & 0xFFFF));
    }
    if (const auto m = pairPattern().match(trimmed); m.hasMatch())
        return gdcm::Tag(std::uint16_t(m.captured(1).toUInt(nullptr, 16)),
                         std::uint16_t(m.captured(2).toUInt(nullptr, 16)));
    return std::nullopt;
}

QString decodeTextByteValue(const gdcm::DataSet& dataSet, const gdcm::ByteValue& value)
{
    Guard guard(tagLock());
    if (!value.GetPointer() || value.GetLength() == 0) return {};
    const QByteArray bytes(value.GetPointer(), qsizetype(value.GetLength()));
    return trimTrailingNulsAndSpace(decodeDicomText(bytes, characterSetsOf(dataSet)));
}

QString readTagRawString(const gdcm::DataSet& dataSet, std::uint16_t group, std::uint16_t element)
{
    Guard guard(tagLock());
    const gdcm::DataElement* de = findElement(dataSet, group, element);
    if (!de || de->IsEmpty()) return {};
    const gdcm::ByteValue* bv = de->GetByteValue();
    if (!bv || !bv->GetPointer() || bv->GetLength() == 0) return {};
    return decodeTextByteValue(dataSet, *bv);
}

QString readTagRawString(const gdcm::DataSet& dataSet, const QString& key)
{
    const auto tag = parseTag(key);
    if (!tag) return {};
    return readTagRawString(dataSet, tag->GetGroup(), tag->GetElement());
}

QStringList splitDicomMultiValue(const QString& text)
{
    QStringList out;
    if (text.isEmpty()) return out;
    for (const QString& piece : text.split(QLatin1Char('\\'))) {
        const QString t = piece.trimmed();
        if (!t.isEmpty()) out.append(t);
    }
    return out;
}

QStringList readTagStringValues(const gdcm::DataSet& dataSet, std::uint16_t group, std::uint16_t element)
{
    Guard guard(tagLock());
    return splitDicomMultiValue(readTagRawString(dataSet, group, element));
}

QStringList readTagStringValues(const gdcm::DataSet& dataSet, const QString& key)
{
    const auto tag = parseTag(key);
    if (!tag) return {};
    return readTagStringValues(dataSet, tag->GetGroup(), tag->GetElement());
}

std::optional<QString> readTagStringValue(const gdcm::DataSet& dataSet, std::uint16_t group,
                                          std::uint16_t element, int index)
{
    Guard guard(tagLock());
    const QStringList values = readTagStringValues(dataSet, group, element);
    if (index < 0 || index >= values.size()) return std::nullopt;
    return values.at(index);
}

std::optional<QString> readTagStringValue(const gdcm::DataSet& dataSet, const QString& key, int index)
{
    const auto tag = parseTag(key);
    if (!tag) return std::nullopt;
    return readTagStringValue(dataSet, tag->GetGroup(), tag->GetElement(), index);
}

std::optional<double> parseNumberLikeJs(const QString& text)
{
    return leadingNumber(text.constData(), text.size());
}

std::optional<double> readTagNumberValue(const gdcm::DataSet& dataSet, std::uint16_t group,
                                         std::uint16_t element, int index)
{
    Guard guard(tagLock());
    const gdcm::DataElement* de = findElement(dataSet, group, element);
    if (!de) return std::nullopt;
    const BinaryValue bin = binaryValueOf(dataSet, *de);
    if (bin.bytes && index >= 0 && bin.bytes->GetPointer()) {
        const std::uint64_t offset = std::uint64_t(index) * std::uint64_t(bin.width);
        if (std::uint64_t(bin.bytes->GetLength()) >= offset + std::uint64_t(bin.width))
            return readBinary(bin.bytes->GetPointer() + offset, bin.vr);
    }
    if (index < 0) return std::nullopt;
    if (const gdcm::ByteValue* bv = de->GetByteValue(); bv && bv->GetPointer() && bv->GetLength() > 0 &&
                                                       decodesAsAscii(dataSet, bv->GetPointer(), bv->GetLength())) {
        // Numbers are nearly always plain ASCII: read straight from the bytes.
        std::optional<double> number;
        int seen = 0;
        forEachAsciiValue(bv->GetPointer(), bv->GetLength(), [&](const char* value, qsizetype size) {
            if (seen++ < index) return true;
            number = leadingNumber(asBytes(value), size);
            return false;
        });
        return number;
    }
    const QStringList values = readTagStringValues(dataSet, group, element);
    if (index >= values.size()) return std::nullopt;
    return parseNumberLikeJs(values.at(index));
}

std::optional<double> readTagNumberValue(const gdcm::DataSet& dataSet, const QString& key, int index)
{
    const auto tag = parseTag(key);
    if (!tag) return std::nullopt;
    return readTagNumberValue(dataSet, tag->GetGroup(), tag->GetElement(), index);
}

std::optional<QList<QVariant>> readTagNumberValues(const gdcm::DataSet& dataSet, std::uint16_t group,
                                                   std::uint16_t element, int minimumCount)
{
    Guard guard(tagLock());
    const gdcm::DataElement* de = findElement(dataSet, group, element);
    if (!de) return std::nullopt;
    const BinaryValue bin = binaryValueOf(dataSet, *de);
    if (bin.bytes) {
        const std::uint64_t length = bin.bytes->GetPointer() ? std::uint64_t(bin.bytes->GetLength()) : 0;
        const std::uint64_t count = length / std::uint64_t(bin.width);
        if (minimumCount > 0 && count < std::uint64_t(minimumCount)) return std::nullopt;
        QList<QVariant> out;
        out.reserve(qsizetype(count));
        for (std::uint64_t i = 0; i < count; ++i)
            out.append(readBinary(bin.bytes->GetPointer() + i * std::uint64_t(bin.width), bin.vr));
        return out;
    }
    if (const gdcm::ByteValue* bv = de->GetByteValue(); bv && bv->GetPointer() && bv->GetLength() > 0 &&
                                                       decodesAsAscii(dataSet, bv->GetPointer(), bv->GetLength())) {
        QList<QVariant> out;
        bool allNumbers = true;
        forEachAsciiValue(bv->GetPointer(), bv->GetLength(), [&](const char* value, qsizetype size) {
            const auto number = leadingNumber(asBytes(value), size);
            if (!number) allNumbers = false;
            else out.append(*number);
            return allNumbers;
        });
        if (!allNumbers || out.isEmpty() || (minimumCount > 0 && out.size() < minimumCount)) return std::nullopt;
        return out;
    }
    const QStringList values = readTagStringValues(dataSet, group, element);
    if (values.isEmpty()) return std::nullopt;
    if (minimumCount > 0 && values.size() < minimumCount) return std::nullopt;
    QList<QVariant> out;
    out.reserve(values.size());
    for (const QString& v : values) {
        const auto number = parseNumberLikeJs(v);
        if (!number) return std::nullopt;
        out.append(*number);
    }
    return out;
}

std::optional<QList<QVariant>> readTagNumberValues(const gdcm::DataSet& dataSet, const QString& key,
                                                   int minimumCount)
{
    const auto tag = parseTag(key);
    if (!tag) return std::nullopt;
    return readTagNumberValues(dataSet, tag->GetGroup(), tag->GetElement(), minimumCount);
}

const gdcm::DataSet* readSequenceItemDataSet(const gdcm::DataSet& dataSet, const QString& key, int itemNumber)
{
    if (itemNumber < 1) return nullptr;
    const auto tag = parseTag(key);
    if (!tag) return nullptr;
    return readSequenceItemDataSet(dataSet, tag->GetGroup(), tag->GetElement(), itemNumber);
}

const gdcm::DataSet* readSequenceItemDataSet(const gdcm::DataSet& dataSet, std::uint16_t group, std::uint16_t element,
                                             int itemNumber)
{
    if (itemNumber < 1) return nullptr;
    Guard guard(tagLock());
    const gdcm::DataElement* de = findElement(dataSet, group, element);
    if (!de || de->IsEmpty()) return nullptr;

    const gdcm::SequenceOfItems* sq = dynamic_cast<const gdcm::SequenceOfItems*>(&de->GetValue());
    if (!sq) {
        const gdcm::Value* value = &de->GetValue();
        if (!de->GetByteValue()) return nullptr;
        auto& cache = decodedSequences();
        auto it = cache.find(value);
        if (it == cache.end()) {
            gdcm::SmartPointer<gdcm::SequenceOfItems> decoded;
            try {
                decoded = de->GetValueAsSQ();
            } catch (...) {
                return nullptr;
            }
            if (!decoded) return nullptr;
            DecodedSequence entry;
            entry.source = const_cast<gdcm::Value*>(value);
            entry.sequence = decoded;
            dropDeadDecodedSequences();
            it = cache.emplace(value, entry).first;
        }
        sq = it->second.sequence;
    }
    if (!sq || sq->GetNumberOfItems() < gdcm::SequenceOfItems::SizeType(itemNumber)) return nullptr;
    const gdcm::DataSet& item = sq->GetItem(gdcm::SequenceOfItems::SizeType(itemNumber)).GetNestedDataSet();
    rememberParentCharset(dataSet, item);
    return &item;
}

const gdcm::DataSet* readFirstSequenceItemDataSet(const gdcm::DataSet& dataSet, const QString& key)
{
    return readSequenceItemDataSet(dataSet, key, 1);
}

const gdcm::DataSet* readFirstSequenceItemDataSet(const gdcm::DataSet& dataSet, std::uint16_t group,
                                                  std::uint16_t element)
{
    return readSequenceItemDataSet(dataSet, group, element, 1);
}

} // namespace data::dicom::tagRead
