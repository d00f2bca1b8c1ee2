/*
 * Turns DICOM text bytes into a QString according to the Specific Character Set values. A single
 * value without code extensions goes straight to one Qt decoder. The ISO 2022 path walks the bytes
 * and tracks which set each escape sequence designates into G0 and G1. It buffers runs of bytes
 * per decoder name in SegmentWriter so that each run is decoded in one call. Double-byte JIS pairs
 * are shifted to EUC-JP form before buffering, and the designations return to the initial sets
 * after every delimiter.
 */
#include "data/dicom/CharacterSetDecoder.h"

#include <QStringDecoder>

#include <vector>

namespace data::dicom {

namespace {

enum class Width { Single, Double };

// One graphic character set as it is switched into G0 (bytes below 0x80) or G1 (bytes from 0x80).
struct CodeElement {
    const char* codec = nullptr; // decoder name; null: Latin-1
    Width width = Width::Single;
    bool toEucJp = false;        // 7-bit JIS X 0208 pairs, decoded as EUC-JP
    bool jisX0212 = false;       // 7-bit JIS X 0212 pairs, decoded as EUC-JP with the 0x8F prefix
};

struct CodeState {
    CodeElement g0;
    CodeElement g1;
};

// Both defaults are empty elements with a null codec, so before any escape bytes below and from
// 0x80 alike decode as Latin-1.
const CodeElement kAscii{};
const CodeElement kLatin1G1{};

struct Term {
    const char* name;      // defined term without the "ISO_IR"/"ISO 2022 IR" prefix
    const char* codec;
    const char* escape;    // escape sequence after ESC that designates it
    bool g1;               // designated into G1
    Width width;
    bool eucJp;
    bool x0212;
};

// Character sets by their ISO-IR number.
const Term kTerms[] = {
    {"6", nullptr, "(B", false, Width::Single, false, false},
    {"100", "ISO-8859-1", "-A", true, Width::Single, false, false},
    {"101", "ISO-8859-2", "-B", true, Width::Single, false, false},
    {"109", "ISO-8859-3", "-C", true, Width::Single, false, false},
    {"110", "ISO-8859-4", "-D", true, Width::Single, false, false},
    {"144", "ISO-8859-5", "-L", true, Width::Single, false, false},
    {"127", "ISO-8859-6", "-G", true, Width::Single, false, false},
    {"126", "ISO-8859-7", "-F", true, Width::Single, false, false},
    {"138", "ISO-8859-8", "-H", true, Width::Single, false, false},
    {"148", "ISO-8859-9", "-M", true, Width::Single, false, false},
    {"203", "ISO-8859-15", "-b", true, Width::Single, false, false},
    {"166", "TIS-620", "-T", true, Width::Single, false, false},
    {"13", "Shift_JIS", ")I", true, Width::Single, false, false},
    {"87", "EUC-JP", "$B", false, Width::Double, true, false},
    {"159", "EUC-JP", "$(D", false, Width::Double, true, true},
    {"149", "EUC-KR", "$)C", true, Width::Double, false, false},
    {"58", "GB2312", "$)A", true, Width::Double, false, false},
};

// Linear search over kTerms; an empty or unlisted number gives null, which every caller treats as
// Latin-1.
const Term* termByNumber(const QString& number)
{
    for (const Term& t : kTerms)
        if (number == QLatin1String(t.name)) return &t;
    return nullptr;
}

CodeElement elementOf(const Term& t)
{
    return CodeElement{t.codec, t.width, t.eucJp, t.x0212};
}

// The ISO-IR number of a defined term such as "ISO_IR 144" or "ISO 2022 IR 87".
QString irNumber(const QString& term)
{
    // For example "ISO 2022 IR 87" gives "87" and "ISO_IR 100" gives "100"; anything else,
    // including an empty value, gives empty, which matches no term.
    if (term.startsWith(QLatin1String("ISO 2022 IR "))) return term.mid(12).trimmed();
    if (term.startsWith(QLatin1String("ISO_IR "))) return term.mid(7).trimmed();
    return {};
}

// The first value chooses what is active before any escape; an empty or unknown first value leaves
// ASCII in G0 and Latin-1 in G1.
CodeState initialState(const QString& first)
{
    CodeState state{kAscii, kLatin1G1};
    const Term* t = termByNumber(irNumber(first));
    if (!t) return state;
    if (QLatin1String(t->name) == QLatin1String("13")) {
        state.g1 = elementOf(*t); // JIS X 0201: romaji in G0, katakana in G1
        return state;
    }
    if (t->g1) state.g1 = elementOf(*t);
    else state.g0 = elementOf(*t);
    return state;
}

QString decodeWith(const char* codec, const QByteArray& bytes)
{
    // A null codec or a name Qt cannot decode falls back to Latin-1, so this always returns some
    // text.
    if (!codec) return QString::fromLatin1(bytes);
    QStringDecoder decoder(codec);
    if (!decoder.isValid()) return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

class SegmentWriter {
public:
    // Codecs are compared by pointer, so consecutive bytes under the same kTerms name pointer (or
    // null) merge into one segment and a multi-byte character is not split across decoder calls.
    void add(const char* codec, const QByteArray& bytes)
    {
        if (!segments_.empty() && segments_.back().codec == codec) segments_.back().bytes += bytes;
        else segments_.push_back({codec, bytes});
    }
    QString text() const
    {
        QString out;
        for (const auto& s : segments_) out += decodeWith(s.codec, s.bytes);
        return out;
    }

private:
    struct Segment {
        const char* codec;
        QByteArray bytes;
    };
    std::vector<Segment> segments_;
};

// Control characters and value delimiters after which the ISO 2022 walk restores the initial
// designations.
bool isDelimiter(char c)
{
    return c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\\' || c == '^' || c == '=';
}

QString decodeIso2022(const QByteArray& bytes, const QStringList& sets)
{
    const CodeState initial = initialState(sets.value(0));
    CodeState state = initial;
    SegmentWriter out;
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1B) {
            bool matched = false;
            for (const Term& t : kTerms) {
                const QByteArray esc(t.escape);
                // mid returns fewer bytes near the end, so an escape cut off by the end of the
                // value never matches.
                if (bytes.mid(i + 1, esc.size()) == esc) {
                    if (t.g1) state.g1 = elementOf(t);
                    else state.g0 = elementOf(t);
                    // Skips the ESC byte and the sequence; for example ESC $ ( D advances by 4.
                    i += 1 + esc.size();
                    matched = true;
                    break;
                }
            }
            // ESC ( J is not in kTerms and puts plain ASCII back into G0.
            if (!matched && bytes.mid(i + 1, 2) == "(J") { // JIS X 0201 romaji
                state.g0 = kAscii;
                i += 3;
                matched = true;
            }
            if (!matched) ++i; // unknown escape: drop the ESC byte
            continue;
        }
        // The high bit selects the graphic set: bytes below 0x80 use G0, all others G1.
        const CodeElement& element = c < 0x80 ? state.g0 : state.g1;
        // A double-byte set consumes two bytes; a lone last byte falls through to the single-byte
        // path. For example, the 7-bit JIS pair 0x30 0x21 becomes 0xB0 0xA1, and under JIS X 0212
        // it becomes 0x8F 0xB0 0xA1.
        if (element.width == Width::Double && i + 1 < n) {
            QByteArray pair = bytes.mid(i, 2);
            if (element.toEucJp) {
                pair[0] = char(pair[0] | 0x80);
                pair[1] = char(pair[1] | 0x80);
                if (element.jisX0212) pair.prepend(char(0x8F));
            }
            out.add(element.codec, pair);
            i += 2;
            continue;
        }
        // Single-byte bytes below 0x80 are always written with a null codec (Latin-1), while high
        // bytes use the decoder of the set in G1.
        out.add(c < 0x80 ? nullptr : element.codec, QByteArray(1, char(c)));
        // Resets at delimiters such as '^' between name components and '=' between name groups.
        if (c < 0x80 && isDelimiter(char(c))) state = initial;
        ++i;
    }
    return out.text();
}

} // namespace

QStringList parseSpecificCharacterSet(const QByteArray& raw)
{
    // Latin-1 keeps every byte as one character. Trailing NUL padding is chopped, and the values
    // are then split, trimmed and upper-cased.
    QString text = QString::fromLatin1(raw);
    while (text.endsWith(QChar(u'\0'))) text.chop(1);
    QStringList values = text.split(QLatin1Char('\\'));
    for (QString& v : values) v = v.trimmed().toUpper();
    while (!values.isEmpty() && values.last().isEmpty()) values.removeLast();
    return values;
}

QString decodeDicomText(const QByteArray& bytes, const QStringList& sets)
{
    // With no values the text is Latin-1. UTF-8, GB18030 and GBK are whole-value encodings and are
    // checked before any ISO 2022 handling.
    if (sets.isEmpty()) return QString::fromLatin1(bytes);
    const QString& first = sets.first();
    if (first == QLatin1String("ISO_IR 192")) return QString::fromUtf8(bytes);
    if (first == QLatin1String("GB18030")) return decodeWith("GB18030", bytes);
    if (first == QLatin1String("GBK")) return decodeWith("GBK", bytes);

    // More than one value, or a first value naming ISO 2022, means code extensions; ["", "ISO 2022
    // IR 87"] takes this path with ASCII as the initial G0.
    bool extensions = sets.size() > 1 || first.startsWith(QLatin1String("ISO 2022"));
    if (!extensions) {
        const Term* t = termByNumber(irNumber(first));
        // Without extensions, a double-byte set falls back to Latin-1. IR 13 still takes the ISO
        // 2022 walk, so its high bytes use Shift_JIS while lower bytes stay ASCII.
        if (!t || t->width == Width::Double) return QString::fromLatin1(bytes);
        if (QLatin1String(t->name) == QLatin1String("13")) return decodeIso2022(bytes, sets);
        return decodeWith(t->codec, bytes);
    }
    return decodeIso2022(bytes, sets);
}

} // namespace data::dicom
