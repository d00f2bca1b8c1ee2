// The rows of the DICOM tag dialog: a data set built element by element walked into rows, the
// sequence depth limit, and real files read through the decoded-file cache (little-endian,
// big-endian and implicit VR, and a file that is not DICOM).
#include "app/controllers/StandaloneDicomTagItems.h"
#include "data/dicom/ImageId.h"
#include "tests/support/GdcmDataSets.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtEndian>

#include <gdcmDict.h>
#include <gdcmDicts.h>
#include <gdcmGlobal.h>

#include <cstring>

using app::standalone::controllers::buildDicomTagItems;
using app::standalone::controllers::loadDicomTagItemsForImageId;
using testsupport::element;

namespace {

// Passed as the text of the row that stands in for items beyond the depth limit; the depth test
// expects it back unchanged.
const QString kMaxDepth = QStringLiteral("depth reached");

// Searches only the top-level rows, by exact tag text, and never descends into children. The
// pointer points into the list and is null when no row matches.
const StandaloneDicomTagItem* rowOf(const QList<StandaloneDicomTagItem>& rows, const QString& tag)
{
    for (const StandaloneDicomTagItem& row : rows) {
        if (row.tag == tag) return &row;
    }
    return nullptr;
}

// Packs each value as sizeof(T) little-endian bytes, one after another. For example {1.5, -2.25}
// as double gives 16 bytes, which is how binary VR values are built here.
template <typename T>
QByteArray littleEndian(std::initializer_list<T> values)
{
    QByteArray bytes;
    for (T value : values) {
        char buffer[sizeof(T)];
        qToLittleEndian(value, buffer);
        bytes.append(buffer, sizeof(T));
    }
    return bytes;
}

QString fileImageId(const QString& name)
{
    return data::dicom::wadouri::buildFileImageId(testsupport::pydicomFile(name), 1);
}

// Gives "<missing>" for an absent row so that a missing tag fails the comparison instead of
// dereferencing null, and stays distinct from a row whose value is empty.
QString valueOf(const QList<StandaloneDicomTagItem>& rows, const char* tag)
{
    const StandaloneDicomTagItem* row = rowOf(rows, QString::fromLatin1(tag));
    return row ? row->value : QStringLiteral("<missing>");
}

} // namespace

TEST(StandaloneDicomTagItemsTest, ElementsBecomeRowsInTagOrderWithTheirValues)
{
    // Elements are listed out of tag order to show the sort. They include an empty PN, an OB
    // holding a NUL, a 600-byte OW and an FD whose 12 bytes are three floats.
    gdcm::DataSet ds = testsupport::dataSetWith({
        element(0x0010, 0x0010, "Doe^Jane", gdcm::VR::PN),
        element(0x0008, 0x103E, "Axial 5mm ", gdcm::VR::LO),
        element(0x0028, 0x0010, littleEndian<quint16>({512}), gdcm::VR::US),
        element(0x0018, 0x9087, littleEndian<double>({1.5, -2.25}), gdcm::VR::FD),
        element(0x0028, 0x0106, littleEndian<qint16>({-5}), gdcm::VR::SS),
        element(0x0018, 0x9089, littleEndian<float>({0.5f, 0.25f, 1.0f}), gdcm::VR::FD),
        element(0x0009, 0x1001, "private words", gdcm::VR::LO),
        element(0x0008, 0x0090, QByteArray(), gdcm::VR::PN),
        element(0x0029, 0x1010, QByteArray("\x00\x01\x02\x03", 4), gdcm::VR::OB),
        element(0x7FE0, 0x0010, QByteArray(600, '\x7F'), gdcm::VR::OW),
    });
    testsupport::insertSequence(ds, 0x0008, 0x1140,
                                {testsupport::dataSetWith({element(0x0008, 0x1150, "1.2.840.10008.5.1.4.1.1.2", gdcm::VR::UI),
                                                           element(0x0008, 0x1155, "1.2.3.4", gdcm::VR::UI),
                                                           element(0x0020, 0x0013, "7", gdcm::VR::IS)})});
    // Two items, the second empty, cover the plural wording and an item with "0 tags".
    testsupport::insertSequence(ds, 0x0040, 0x0275,
                                {testsupport::dataSetWith({element(0x0040, 0x0009, "A1", gdcm::VR::SH)}),
                                 testsupport::dataSetWith({})});

    // Starting at depth 0, the top-level sequences count toward the depth limit.
    const QList<StandaloneDicomTagItem> rows = buildDicomTagItems(ds, 0, kMaxDepth);
    QStringList tags;
    for (const StandaloneDicomTagItem& row : rows) tags << row.tag;
    // Rows come sorted by group and then element, as four uppercase hex digits each, with
    // sequences placed among the plain elements.
    EXPECT_EQ(tags, (QStringList{"(0008,0090)", "(0008,103E)", "(0008,1140)", "(0009,1001)", "(0010,0010)",
                                 "(0018,9087)", "(0018,9089)", "(0028,0010)", "(0028,0106)",
                                 "(0029,1010)", "(0040,0275)", "(7FE0,0010)"}));

    const StandaloneDicomTagItem* name = rowOf(rows, "(0010,0010)");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->keyword, "PatientName");
    EXPECT_EQ(name->vr, "PN");
    EXPECT_EQ(name->value, "Doe^Jane");
    EXPECT_TRUE(name->children.isEmpty());

    struct Case {
        const char* tag;
        const char* value;
    };
    const Case cases[] = {
        {"(0008,103E)", "Axial 5mm"},            // text, trimmed
        {"(0008,0090)", ""},                     // no value
        {"(0028,0010)", "512"},                  // US, two bytes
        {"(0018,9087)", "1.5\\-2.25"},           // two FD values
        {"(0028,0106)", "-5"},                   // SS
        {"(0009,1001)", "private words"},
        {"(0029,1010)", "Binary (4 bytes)"},     // text holding NUL
        {"(7FE0,0010)", "Binary (600 bytes)"},   // longer than 512 bytes
    };
    // The tag is streamed on failure, because the loop otherwise hides which case broke.
    for (const Case& c : cases) EXPECT_EQ(valueOf(rows, c.tag), QString::fromUtf8(c.value)) << c.tag;
    // 12 bytes as FD: one whole value (0.5f and 0.25f read as one double), the rest ignored.
    double expected = 0;
    // The expected value is the first 8 bytes read as one double, the two floats 0.5f and 0.25f
    // side by side, printed with 15 significant digits.
    const QByteArray floats = littleEndian<float>({0.5f, 0.25f});
    std::memcpy(&expected, floats.constData(), 8);
    EXPECT_EQ(valueOf(rows, "(0018,9089)"), QString::number(expected, 'g', 15));

    // A private tag the dictionary lacks takes the dictionary's fallback entry.
    const gdcm::DictEntry& fallback =
        gdcm::Global::GetInstance().GetDicts().GetPublicDict().GetDictEntry(gdcm::Tag(0x0009, 0x1001));
    // Uses the entry's keyword when it is non-empty, else its name, which is what the row is
    // expected to show.
    const QString fallbackText = *fallback.GetKeyword() ? QString::fromLatin1(fallback.GetKeyword())
                                                        : QString::fromLatin1(fallback.GetName());
    EXPECT_EQ(rowOf(rows, "(0009,1001)")->keyword, fallbackText);
    EXPECT_EQ(rowOf(rows, "(0009,1001)")->vr, "LO");

    // Sequences: counts in words, one "Item n" row per item with the item's elements under it.
    const StandaloneDicomTagItem* one = rowOf(rows, "(0008,1140)");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->keyword, "ReferencedImageSequence");
    EXPECT_EQ(one->vr, "SQ");
    // One item takes the singular "item", and the item row counts its elements as "3 tags".
    EXPECT_EQ(one->value, "Sequence (1 item)");
    ASSERT_EQ(one->children.size(), 1);
    EXPECT_EQ(one->children[0].tag, "Item 1");
    EXPECT_EQ(one->children[0].value, "3 tags");
    // Item rows carry no keyword and no VR, only the "Item n" label and the count.
    EXPECT_TRUE(one->children[0].keyword.isEmpty());
    EXPECT_TRUE(one->children[0].vr.isEmpty());
    ASSERT_EQ(one->children[0].children.size(), 3);
    EXPECT_EQ(one->children[0].children[1].tag, "(0008,1155)");
    EXPECT_EQ(one->children[0].children[1].value, "1.2.3.4");
    EXPECT_EQ(one->children[0].children[2].value, "7");

    const StandaloneDicomTagItem* two = rowOf(rows, "(0040,0275)");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->value, "Sequence (2 items)");
    ASSERT_EQ(two->children.size(), 2);
    // A single element takes the singular "tag".
    EXPECT_EQ(two->children[0].value, "1 tag");
    EXPECT_EQ(two->children[1].tag, "Item 2");
    EXPECT_EQ(two->children[1].value, "0 tags");
    EXPECT_TRUE(two->children[1].children.isEmpty());
}

TEST(StandaloneDicomTagItemsTest, SequencesStopExpandingAtTheMaximumDepth)
{
    // 18 sequences, each the only element of the item above it.
    gdcm::DataSet inner = testsupport::dataSetWith({element(0x0008, 0x0100, "deepest", gdcm::VR::SH)});
    // Each pass wraps the previous data set as the only item of a new (0040,A730) sequence. After
    // 18 passes the SH element sits 18 sequences deep.
    for (int level = 0; level < 18; ++level) {
        gdcm::DataSet outer;
        testsupport::insertSequence(outer, 0x0040, 0xA730, {inner});
        inner = outer;
    }
    // The walk starts at depth 0, as in the first test.
    QList<StandaloneDicomTagItem> rows = buildDicomTagItems(inner, 0, kMaxDepth);
    int depth = 0;
    while (true) {
        ASSERT_EQ(rows.size(), 1) << "depth " << depth;
        // A copy, not a reference, because rows is reassigned below and a reference into it would
        // dangle.
        const StandaloneDicomTagItem sequence = rows.first();
        EXPECT_EQ(sequence.value, "Sequence (1 item)");
        ASSERT_EQ(sequence.children.size(), 1);
        // Items are expanded for sequences at depths 0 to 15. The sequence at depth 16 still gets
        // its "Sequence (1 item)" row, but its only child is the marker row instead of "Item 1".
        if (depth == 16) {
            const StandaloneDicomTagItem& end = sequence.children.first();
            EXPECT_TRUE(end.tag.isEmpty());
            EXPECT_EQ(end.keyword, "MaxSequenceDepthReached");
            EXPECT_TRUE(end.vr.isEmpty());
            EXPECT_EQ(end.value, kMaxDepth);
            EXPECT_TRUE(end.children.isEmpty());
            break;
        }
        EXPECT_EQ(sequence.children.first().tag, "Item 1");
        rows = sequence.children.first().children;
        ++depth;
    }
    // Confirms the loop ended through the marker branch and not early.
    EXPECT_EQ(depth, 16);
}

TEST(StandaloneDicomTagItemsTest, ItemTextsUseTheCharacterSetOfTheDataSetAroundThem)
{
    // The item inside the sequence has no character set element of its own, so decoding its name
    // correctly shows it inherits ISO_IR 192 from the enclosing data set.
    gdcm::DataSet ds = testsupport::dataSetWith({element(0x0008, 0x0005, "ISO_IR 192", gdcm::VR::CS),
                                                 element(0x0010, 0x0010, QStringLiteral("张三").toUtf8(), gdcm::VR::PN)});
    testsupport::insertSequence(
        ds, 0x0008, 0x1120, {testsupport::dataSetWith({element(0x0010, 0x0010, QStringLiteral("李四").toUtf8(), gdcm::VR::PN)})});
    const QList<StandaloneDicomTagItem> rows = buildDicomTagItems(ds, 0, kMaxDepth);
    EXPECT_EQ(valueOf(rows, "(0010,0010)"), QStringLiteral("张三"));
    const StandaloneDicomTagItem* sequence = rowOf(rows, "(0008,1120)");
    ASSERT_NE(sequence, nullptr);
    ASSERT_EQ(sequence->children.size(), 1);
    EXPECT_EQ(valueOf(sequence->children[0].children, "(0010,0010)"), QStringLiteral("李四"));
}

// The same image written little-endian, big-endian and implicit: the same numbers in every
// form, the VR of implicit elements from the dictionary, and the stored pixel data measured.
TEST(StandaloneDicomTagItemsTest, NumbersReadTheSameInEveryByteOrder)
{
    // The same image is read from three files through the decoded-file cache, addressed by file
    // image id with frame 1.
    const QList<StandaloneDicomTagItem> little = loadDicomTagItemsForImageId(fileImageId("MR_small.dcm"), kMaxDepth);
    const QList<StandaloneDicomTagItem> big = loadDicomTagItemsForImageId(fileImageId("MR_small_bigendian.dcm"), kMaxDepth);
    const QList<StandaloneDicomTagItem> implicit =
        loadDicomTagItemsForImageId(fileImageId("MR_small_implicit.dcm"), kMaxDepth);
    ASSERT_FALSE(little.isEmpty());
    ASSERT_FALSE(big.isEmpty());
    ASSERT_FALSE(implicit.isEmpty());

    for (const auto* rows : {&little, &big, &implicit}) {
        EXPECT_EQ(valueOf(*rows, "(0028,0010)"), "64");
        EXPECT_EQ(valueOf(*rows, "(0028,0011)"), "64");
        EXPECT_EQ(valueOf(*rows, "(0028,0100)"), "16");
        EXPECT_EQ(rowOf(*rows, "(0028,0010)")->vr, "US");
        EXPECT_EQ(rowOf(*rows, "(0028,0010)")->keyword, "Rows");
        // 64 x 64 samples of 16 bits.
        EXPECT_EQ(valueOf(*rows, "(7FE0,0010)"), "Binary (8192 bytes)");
        // Pixel data has the highest tag, so it sorts last.
        EXPECT_EQ(rows->last().tag, "(7FE0,0010)");
    }
    // Every numeric element agrees between the byte orders.
    int numeric = 0;
    for (const StandaloneDicomTagItem& row : little) {
        // Only the numeric VRs are compared, since these are the values a wrong byte order would
        // change.
        if (!QStringList{"US", "SS", "UL", "SL", "FL", "FD"}.contains(row.vr)) continue;
        ++numeric;
        // valueOf takes a C string, hence the Latin-1 conversion of the tag.
        EXPECT_EQ(valueOf(big, row.tag.toLatin1().constData()), row.value) << row.tag.toStdString();
    }
    // Guards against the loop passing vacuously when no numeric rows are found.
    EXPECT_GE(numeric, 4);
    EXPECT_EQ(valueOf(big, "(0010,0010)"), valueOf(little, "(0010,0010)"));
}

TEST(StandaloneDicomTagItemsTest, AFileThatCannotBeReadGivesNoRows)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("notes.dcm"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 300 bytes of text that is not DICOM.
    file.write(QByteArray(300, 'x'));
    file.close();
    // Unreadable content, a missing file, a wadors id and an empty id must each give an empty list
    // rather than throwing.
    EXPECT_TRUE(loadDicomTagItemsForImageId(data::dicom::wadouri::buildFileImageId(path, 1), kMaxDepth).isEmpty());
    EXPECT_TRUE(
        loadDicomTagItemsForImageId(data::dicom::wadouri::buildFileImageId(folder.filePath("gone.dcm"), 1), kMaxDepth)
            .isEmpty());
    EXPECT_TRUE(loadDicomTagItemsForImageId(QStringLiteral("wadors:nowhere/1"), kMaxDepth).isEmpty());
    EXPECT_TRUE(loadDicomTagItemsForImageId(QString(), kMaxDepth).isEmpty());
}
