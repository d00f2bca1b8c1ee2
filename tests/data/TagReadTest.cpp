/*
 * Tests the helpers that read a gdcm data set as strings, numbers and sequence items. The cases
 * cover tag-key parsing, JavaScript-style number parsing, trimming and splitting of multi-valued
 * text, binary numeric VRs, 1-based sequence item lookup and decoding by Specific Character Set.
 * Data sets are built in memory with the testsupport helpers, or loaded from pydicom sample files
 * through readFile. One test derives the number readers' expected results from the string readers,
 * which keeps the two paths in agreement. The sequence tests also check that decoded items keep
 * the same address across calls and that the store of decoded sequences shrinks when data sets are
 * dropped.
 */
#include "data/dicom/TagRead.h"
#include "data/dicom/TagLock.h"

#include "tests/support/GdcmDataSets.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <gdcmDataElement.h>
#include <gdcmDataSet.h>
#include <gdcmReader.h>

#include <cstring>

using namespace data::dicom::tagRead;

namespace {

using testsupport::dataSetWith;
using testsupport::element;
using testsupport::insertSequence;

// Appends each value's raw host-order bytes one after another into a single element with the given
// VR, so {512, 7} as uint16 gives four bytes. The VR need not match T, as the SS element built
// from uint16 0xFFFF shows.
template <typename T>
gdcm::DataElement binary(std::uint16_t g, std::uint16_t e, std::initializer_list<T> values, gdcm::VR vr)
{
    QByteArray bytes;
    for (T v : values) bytes.append(reinterpret_cast<const char*>(&v), sizeof(T));
    return element(g, e, bytes, vr);
}

// A failed read is only a non-fatal expectation labelled with the path, so the reader's data set
// is still returned by value and the test goes on.
gdcm::DataSet readFile(const QString& path)
{
    gdcm::Reader reader;
    reader.SetFileName(path.toUtf8().constData());
    EXPECT_TRUE(reader.Read()) << path.toStdString();
    return reader.GetFile().GetDataSet();
}

} // namespace

TEST(TagRead, ParseTagKeys)
{
    // Parentheses, blanks around the key and spaces around the comma are accepted, and a
    // parenthesis missing on either side still parses.
    for (const char* key : {"(0010,0010)", "0010,0010", " 00100010 ", "(0010 , 0010)", "(0010,0010", "0010,0010)"}) {
        const auto tag = parseTag(QString::fromLatin1(key));
        ASSERT_TRUE(tag) << key;
        EXPECT_EQ(*tag, gdcm::Tag(0x0010, 0x0010)) << key;
    }
    // A character after the eight hex digits rejects the key, while hex digits are matched without
    // regard to case, as 7fE0 shows.
    EXPECT_EQ(parseTag("7fe0,0010a"), std::nullopt);
    EXPECT_EQ(*parseTag("7fE00010"), gdcm::Tag(0x7FE0, 0x0010));

    const gdcm::DataSet ds = dataSetWith({element(0x0010, 0x0010, "Doe^John", gdcm::VR::PN)});
    // A wrong separator, too few digits, nine digits and the empty key all fail, and each reader
    // then gives its empty result: empty text, empty list, nullopt or null.
    for (const char* bad : {"0010-0010", "10,10", "001000100", ""}) {
        EXPECT_FALSE(parseTag(QString::fromLatin1(bad))) << bad;
        EXPECT_TRUE(readTagRawString(ds, bad).isEmpty());
        EXPECT_TRUE(readTagStringValues(ds, bad).isEmpty());
        EXPECT_FALSE(readTagNumberValue(ds, bad, 0));
        EXPECT_FALSE(readTagNumberValues(ds, bad, 0));
        EXPECT_EQ(readFirstSequenceItemDataSet(ds, bad), nullptr);
    }
    EXPECT_EQ(readTagRawString(ds, "(0010,0010)"), "Doe^John");
}

TEST(TagRead, ParseNumberLikeJs)
{
    // Parsing takes the longest numeric prefix after leading blanks: "1.2.3" stops at the second
    // dot for 1.2, "3e" drops the dangling exponent and "  -.5E+2x" gives -50. Infinity, NaN,
    // overflow ("1e999") and a non-zero value that underflows ("1e-999") give nullopt, while
    // "0e-999" is a real zero.
    struct Case { const char* text; std::optional<double> value; };
    const Case cases[] = {{"12.5mm", 12.5}, {"3e", 3.0},       {"1.2.3", 1.2},         {"  -.5E+2x", -50.0},
                          {"1.", 1.0},      {"+7", 7.0},       {"045Y", 45.0},         {"abc", std::nullopt},
                          {"", std::nullopt}, {".", std::nullopt}, {"+", std::nullopt}, {"Infinity", std::nullopt},
                          {"NaN", std::nullopt}, {"1e999", std::nullopt}, {"1e-999", std::nullopt}, {"0e-999", 0.0}};
    for (const Case& c : cases) EXPECT_EQ(parseNumberLikeJs(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(TagRead, TextValuesAreTrimmedAndSplit)
{
    // The doubled backslashes in the literals form a single separator, so 00280030 holds 1.5, an
    // empty value and 2.5, and 00280033 holds a, a blank value and b.
    const gdcm::DataSet ds = dataSetWith({
        element(0x0010, 0x0010, QByteArray("Doe^John "), gdcm::VR::PN),
        element(0x0010, 0x0020, QByteArray("ID1\0", 4)),
        element(0x0010, 0x0030, "    "),
        element(0x0028, 0x0030, "1.5\\\\2.5 ", gdcm::VR::DS),
        element(0x0028, 0x0031, "0.5\\0.5", gdcm::VR::DS),
        element(0x0028, 0x0032, "1\\abc\\3", gdcm::VR::DS),
        element(0x0028, 0x0033, "a\\ \\b"),
    });
    // Trailing space padding and a trailing NUL are stripped. An all-blank value reads as an empty
    // string and yields no list entries.
    EXPECT_EQ(readTagRawString(ds, 0x0010, 0x0010), "Doe^John");
    EXPECT_EQ(readTagRawString(ds, "00100020"), "ID1");
    EXPECT_EQ(readTagRawString(ds, "00100030"), "");
    EXPECT_TRUE(readTagStringValues(ds, "00100030").isEmpty());
    // Blank values between separators are dropped, so indices count only non-empty values: index 1
    // is b, and both index 2 and a negative index are out of range.
    EXPECT_EQ(readTagStringValues(ds, "00280033"), (QStringList{"a", "b"}));
    EXPECT_EQ(readTagStringValue(ds, "00280033", 1), "b");
    EXPECT_EQ(readTagStringValue(ds, "00280033", 2), std::nullopt);
    EXPECT_EQ(readTagStringValue(ds, "00280033", -1), std::nullopt);

    // The empty middle value is skipped for numbers too, so index 1 of "1.5\\2.5 " is 2.5 and
    // index 2 does not exist.
    EXPECT_EQ(readTagNumberValue(ds, "00280030", 1), 2.5);
    EXPECT_EQ(readTagNumberValue(ds, "00280030", 2), std::nullopt);
    // The last argument is the minimum count: the two values of 00280031 satisfy 0 and 2 but not
    // 3.
    EXPECT_EQ(readTagNumberValues(ds, "00280031", 3), std::nullopt);
    for (int minimum : {0, 2}) EXPECT_EQ(readTagNumberValues(ds, "00280031", minimum), (QList<QVariant>{0.5, 0.5}));
    // A single unparsable value ("abc") makes the whole list nullopt, while index reads of the
    // values around it still work.
    EXPECT_EQ(readTagNumberValues(ds, "00280032", 0), std::nullopt);
    EXPECT_EQ(readTagNumberValue(ds, "00280032", 0), 1.0);
    EXPECT_EQ(readTagNumberValues(ds, "00280030", 1), (QList<QVariant>{1.5, 2.5}));
    EXPECT_EQ(readTagNumberValue(ds, "00289999", 0), std::nullopt);
}

// Numbers are read straight from plain ASCII bytes; whatever the padding, spacing and character
// set, they must come out as the decoded text values give them.
TEST(TagRead, NumbersAgreeWithTheirTextValues)
{
    // Each value is read under every charset. The expected list comes from running
    // parseNumberLikeJs over readTagStringValues, and each index from 0 to 4 is compared with the
    // text at that index. The values mix padding, NULs, tabs, empty values, hex-looking text and
    // an overflowing exponent.
    const QByteArray values[] = {QByteArray("-1024 "),      QByteArray("1.5\\\\2.5\0", 9), QByteArray(" 3 \t\\ 4e2x\\"),
                                 QByteArray("1\0 \\2", 5),  QByteArray("\\ \\"),          QByteArray("12\\x\\.5"),
                                 QByteArray("1\\2\\3\\4"), QByteArray("0x10\\1e999")};
    const QByteArray charsets[] = {"", "ISO_IR 100", "ISO_IR 192", "ISO 2022 IR 13", "ISO_IR 100\\ISO 2022 IR 87"};
    for (const QByteArray& charset : charsets) {
        for (const QByteArray& value : values) {
            gdcm::DataSet ds = dataSetWith({element(0x0028, 0x1052, value, gdcm::VR::DS)});
            if (!charset.isEmpty()) ds.Insert(element(0x0008, 0x0005, charset, gdcm::VR::CS));
            const QStringList texts = readTagStringValues(ds, 0x0028, 0x1052);
            // The list starts empty and becomes nullopt at the first text that fails. For
            // "12\\x\\.5" the texts are 12, x and .5, so the list is nullopt while index 0 reads
            // 12 and index 2 reads 0.5.
            std::optional<QList<QVariant>> all = QList<QVariant>{};
            for (const QString& text : texts) {
                if (const auto number = parseNumberLikeJs(text)) all->append(*number);
                else all.reset();
                if (!all) break;
            }
            if (texts.isEmpty()) all.reset();
            const std::string label = charset.toStdString() + " | " + value.toStdString();
            EXPECT_EQ(readTagNumberValues(ds, 0x0028, 0x1052, 0), all) << label;
            for (int index = 0; index < 5; ++index) {
                const std::optional<double> expected =
                    index < texts.size() ? parseNumberLikeJs(texts.at(index)) : std::nullopt;
                EXPECT_EQ(readTagNumberValue(ds, 0x0028, 0x1052, index), expected) << label << " #" << index;
            }
        }
    }
}

TEST(TagRead, BinaryNumbers)
{
    // Binary values are decoded by VR, not by the type used to pack them: 0xFFFF stored as SS
    // reads -1, UL 4000000000 keeps its unsigned value, and FD and FL read as doubles.
    gdcm::DataSet ds = dataSetWith({
        binary<std::uint16_t>(0x0028, 0x0010, {512, 7}, gdcm::VR::US),
        binary<std::uint16_t>(0x0028, 0x0106, {0xFFFF}, gdcm::VR::SS),
        binary<double>(0x0018, 0x9087, {2.5, -1.25}, gdcm::VR::FD),
        binary<float>(0x0018, 0x9088, {0.5f}, gdcm::VR::FL),
        binary<std::int32_t>(0x0018, 0x9089, {-70000}, gdcm::VR::SL),
        binary<std::uint32_t>(0x0018, 0x9090, {4000000000u}, gdcm::VR::UL),
        element(0x0028, 0x0107, QByteArray(), gdcm::VR::US),
    });
    EXPECT_EQ(readTagNumberValue(ds, "00280010", 0), 512.0);
    EXPECT_EQ(readTagNumberValue(ds, "00280010", 1), 7.0);
    // Index reads outside 0..count-1 give nullopt for binary values too.
    EXPECT_EQ(readTagNumberValue(ds, "00280010", 2), std::nullopt);
    EXPECT_EQ(readTagNumberValue(ds, "00280010", -1), std::nullopt);
    EXPECT_EQ(readTagNumberValue(ds, "00280106", 0), -1.0);
    EXPECT_EQ(readTagNumberValues(ds, "00189087", 2), (QList<QVariant>{2.5, -1.25}));
    EXPECT_EQ(readTagNumberValues(ds, "00189087", 3), std::nullopt);
    EXPECT_EQ(readTagNumberValue(ds, "00189088", 0), 0.5);
    EXPECT_EQ(readTagNumberValue(ds, "00189089", 0), -70000.0);
    EXPECT_EQ(readTagNumberValue(ds, "00189090", 0), 4000000000.0);
    // An empty binary element gives an empty list, not nullopt, when the minimum is 0.
    EXPECT_EQ(readTagNumberValues(ds, "00280107", 0), QList<QVariant>{});
}

// Implicit-VR files leave the VR unset; Rows, Columns and Bits Allocated must still read as binary.
TEST(TagRead, ImplicitVrNumbersUseTheDictionary)
{
    struct Case { const char* file; double rows; double columns; double bits; };
    // Rows, Columns and Bits Allocated are binary elements whose VR the implicit-VR files leave
    // unset. The big-endian file must give the same 64, 64, 16 as the little-endian one.
    for (const Case& c : {Case{"MR_small_implicit.dcm", 64, 64, 16}, Case{"rtdose.dcm", 10, 10, 32},
                          Case{"MR_small_bigendian.dcm", 64, 64, 16}}) {
        const QString path = testsupport::pydicomFile(c.file);
        ASSERT_FALSE(path.isEmpty()) << c.file;
        const gdcm::DataSet ds = readFile(path);
        EXPECT_EQ(readTagNumberValue(ds, "00280010", 0), c.rows) << c.file;
        EXPECT_EQ(readTagNumberValue(ds, "00280011", 0), c.columns) << c.file;
        EXPECT_EQ(readTagNumberValue(ds, "00280100", 0), c.bits) << c.file;
    }
}

TEST(TagRead, SequenceItems)
{
    // Items are numbered from 1: items 1 and 2 exist, 0 and 3 give null. The first-item helper
    // returns the same pointer as item 1. An empty sequence, a plain CS element and an absent tag
    // all give null.
    gdcm::DataSet ds = dataSetWith({element(0x0008, 0x0060, "CT", gdcm::VR::CS)});
    insertSequence(ds, 0x0054, 0x0016,
                   {dataSetWith({element(0x0018, 0x1072, "101010")}), dataSetWith({element(0x0018, 0x1072, "2")})});
    insertSequence(ds, 0x0054, 0x0022, {});

    const gdcm::DataSet* first = readSequenceItemDataSet(ds, "00540016", 1);
    const gdcm::DataSet* second = readSequenceItemDataSet(ds, "00540016", 2);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(readTagRawString(*first, "00181072"), "101010");
    EXPECT_EQ(readTagRawString(*second, "00181072"), "2");
    EXPECT_EQ(readFirstSequenceItemDataSet(ds, 0x0054, 0x0016), first);
    EXPECT_EQ(readSequenceItemDataSet(ds, "00540016", 0), nullptr);
    EXPECT_EQ(readSequenceItemDataSet(ds, "00540016", 3), nullptr);
    EXPECT_EQ(readFirstSequenceItemDataSet(ds, "00540022"), nullptr);
    EXPECT_EQ(readFirstSequenceItemDataSet(ds, "00080060"), nullptr);
    EXPECT_EQ(readFirstSequenceItemDataSet(ds, "00540099"), nullptr);
}

TEST(TagRead, SpecificCharacterSetSelectsDecoding)
{
    // The name's UTF-8 bytes decode as UTF-8 only when the charset is ISO_IR 192, read without
    // regard to case or trailing blanks. A list starting with ISO_IR 100, no charset or an unknown
    // term decodes each byte as Latin-1. decodeTextByteValue on the raw value must agree with
    // readTagRawString.
    const QByteArray utf8 = QStringLiteral("王^小東").toUtf8();
    struct Case { QByteArray charset; QString expected; };
    const Case cases[] = {
        {"iso_ir 192 ", QStringLiteral("王^小東")},
        {"ISO_IR 100\\ISO_IR 192", QString::fromLatin1(utf8)},
        {"", QString::fromLatin1(utf8)},
        {"NOT A CHARSET", QString::fromLatin1(utf8)},
    };
    for (const Case& c : cases) {
        gdcm::DataSet ds = dataSetWith({element(0x0010, 0x0010, utf8, gdcm::VR::PN)});
        if (!c.charset.isEmpty()) ds.Insert(element(0x0008, 0x0005, c.charset, gdcm::VR::CS));
        EXPECT_EQ(readTagRawString(ds, "00100010"), c.expected) << c.charset.constData();
        const gdcm::ByteValue* bv = ds.GetDataElement(gdcm::Tag(0x0010, 0x0010)).GetByteValue();
        EXPECT_EQ(decodeTextByteValue(ds, *bv), c.expected);
    }
}

// Names from sites around the world must come out as written, per their Specific Character Set.
TEST(TagRead, CharsetFilesDecodePatientNames)
{
    struct Case { const char* file; const char* name; };
    // Several names have components separated by '=' that are written in different character sets
    // within one value, and every component must come out intact.
    const Case cases[] = {
        {"chrX1.dcm", "Wang^XiaoDong=王^小東="},
        {"chrX2.dcm", "Wang^XiaoDong=王^小东="},
        {"chrFren.dcm", "Buc^Jérôme"},
        {"chrGerm.dcm", "Äneas^Rüdiger"},
        {"chrRuss.dcm", "Люкceмбypг"},
        {"chrGreek.dcm", "Διονυσιος"},
        {"chrArab.dcm", "قباني^لنزار"},
        {"chrHbrw.dcm", "שרון^דבורה"},
        {"chrH31.dcm", "Yamada^Tarou=山田^太郎=やまだ^たろう"},
        {"chrH32.dcm", "ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^たろう"},
        {"chrJapMulti.dcm", "やまだ^たろう"},
        {"chrJapMultiExplicitIR6.dcm", "やまだ^たろう"},
        {"chrKoreanMulti.dcm", "김희중"},
        {"chrI2.dcm", "Hong^Gildong=洪^吉洞=홍^길동"},
    };
    const QString folder = testsupport::pydicomCharsetFiles();
    ASSERT_FALSE(folder.isEmpty());
    for (const Case& c : cases) {
        const gdcm::DataSet ds = readFile(folder + "/" + c.file);
        EXPECT_EQ(readTagRawString(ds, "00100010"), QString::fromUtf8(c.name)) << c.file;
    }
}

TEST(TagRead, SequenceItemsInheritOrOverrideTheCharacterSet)
{
    const QString folder = testsupport::pydicomCharsetFiles();
    // Both files must yield the same name from the first item of 0032,1064, with the item's
    // character set taken from the enclosing data set or from the item itself.
    for (const char* file : {"chrSQEncoding.dcm", "chrSQEncoding1.dcm"}) {
        const gdcm::DataSet ds = readFile(folder + "/" + file);
        const gdcm::DataSet* item = readFirstSequenceItemDataSet(ds, "00321064");
        ASSERT_NE(item, nullptr) << file;
        EXPECT_EQ(readTagRawString(*item, "00100010"), QStringLiteral("ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^たろう")) << file;
    }
}

// A private sequence of an implicit-VR file is held as plain bytes; its items are decoded once and
// stay valid for the data set's lifetime.
TEST(TagRead, SequenceHeldAsBytesIsDecoded)
{
    const gdcm::DataSet ds = readFile(testsupport::pydicomFile("priv_SQ.dcm"));
    // Getting the same pointer on a second call shows the item is decoded once and kept. Null for
    // item 2 shows the sequence holds a single item.
    const gdcm::DataSet* item = readFirstSequenceItemDataSet(ds, "3F031001");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(readTagRawString(*item, "00080090").startsWith("1111"));
    EXPECT_EQ(readFirstSequenceItemDataSet(ds, "3F031001"), item);
    EXPECT_EQ(readSequenceItemDataSet(ds, "3F031001", 2), nullptr);
}

// Decoded sequences live as long as a data set holds their encoded value, not for the whole process.
TEST(TagRead, DecodedSequencesAreReleasedWithTheirDataSets)
{
    // Each of the 500 rounds makes a copy of the file and a fresh data set, both dropped at the
    // end of the round. The decoded-sequence count must grow by fewer than 200, and the item of
    // the file still alive must stay readable afterwards.
    const gdcm::DataSet file = readFile(testsupport::pydicomFile("rtdose.dcm")); // implicit VR
    ASSERT_NE(readFirstSequenceItemDataSet(file, "300C0002"), nullptr);
    const std::size_t before = decodedSequenceCount();
    for (int i = 0; i < 500; ++i) {
        const std::shared_ptr<gdcm::DataSet> copy = makeSharedDataSet(file);
        const gdcm::DataSet* item = readFirstSequenceItemDataSet(*copy, "300C0002");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(readTagRawString(*item, "00081150"), QStringLiteral("1.2.840.10008.5.1.4.1.1.481.5"));
        // A fresh data set with its own encoded value, released at the end of the loop.
        auto own = makeSharedDataSet(gdcm::DataSet());
        gdcm::DataElement sequence = file.GetDataElement(gdcm::Tag(0x300C, 0x0002));
        const gdcm::ByteValue* bytes = sequence.GetByteValue();
        ASSERT_NE(bytes, nullptr);
        // Setting the bytes again gives this element a value object of its own instead of the one
        // shared with file.
        sequence.SetByteValue(bytes->GetPointer(), bytes->GetLength());
        own->Insert(sequence);
        ASSERT_NE(readFirstSequenceItemDataSet(*own, "300C0002"), nullptr);
    }
    EXPECT_LT(decodedSequenceCount(), before + 200);
    // The item of the data set still alive stays valid.
    const gdcm::DataSet* item = readFirstSequenceItemDataSet(file, "300C0002");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(readTagRawString(*item, "00081155").isEmpty());
}

TEST(TagRead, Iso2022SingleAndMultiByteExtensions)
{
    struct Case { QByteArray charset; QByteArray bytes; const char* text; };
    // The cases cover a charset list whose first value is empty, IR 6 given explicitly before an
    // extension, and the single-byte IR 100 named in its ISO 2022 form. Escape sequences inside
    // the bytes switch code sets partway through the value.
    const Case cases[] = {
        {"\\ISO 2022 IR 58", "Wang^XiaoDong=\x1b$)A\xcd\xf5^\x1b$)A\xd0\xa1\xb6\xab", "Wang^XiaoDong=王^小东"},
        {"ISO 2022 IR 6\\ISO 2022 IR 144", "Ivan=\x1b-L\xb8\xd2\xd0\xdd", "Ivan=Иван"},
        {"ISO 2022 IR 100", "J\xe9r\xf4me", "Jérôme"},
    };
    for (const Case& c : cases) {
        gdcm::DataSet ds = dataSetWith({element(0x0008, 0x0005, c.charset, gdcm::VR::CS),
                                        element(0x0010, 0x0010, c.bytes, gdcm::VR::PN)});
        EXPECT_EQ(readTagRawString(ds, "00100010"), QString::fromUtf8(c.text)) << c.charset.constData();
    }
}
