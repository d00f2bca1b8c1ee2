// The segment list JSON and the metadata row of a segmentation, as the library stores it
// for the segmentation's owner series (checked with the sqlite3 tool).
#include "tests/services/SegmentationServiceTestSupport.h"

#include "services/segmentation/SegmentMetadataJson.h"

using namespace segservicetest;

namespace {

// Owner series of the stored rows.
const QString kSeries = QStringLiteral("1.2.826.0.1.3680043.8.498.1");
// Study of the instance that registers kSeries with the library; this is the study UID the row is
// expected to carry.
const QString kStudy = QStringLiteral("1.2.826.0.1.3680043.8.498.9");

// The stored rows as the sqlite3 tool lists them (NULL for a value never set).
QStringList segmentationRows()
{
    dbtest::db().loadAllSegmentations(); // makes sure the table exists
    // The sqlite3 tool joins the columns with "|" and prints NULL for unset values, which is why
    // the expected rows look that way.
    return dbtest::sqlite(QStringLiteral(
        "SELECT segmentation_id, study_instance_uid, series_instance_uid, label, segment_list_json, "
        "active_segment_index, visible, labelmap_path FROM standalone_segmentations ORDER BY segmentation_id"));
}

} // namespace

using SegmentationMetadataTest = SegmentationServiceTest;

TEST_F(SegmentationMetadataTest, SegmentListJsonIsCompactSortedAndListsOnlySegmentsAboveZero)
{
    addShell("SEG_A");
    addSegment("SEG_A", 1, "Label 1");
    // A label with quotes and CJK text: quotes are escaped in the JSON, while the CJK stays
    // literal.
    addSegment("SEG_A", 3, QString::fromUtf8("肝脏 \"左叶\""));
    const QList<services::models::SegmentListItem> items =
        service().segmentListItems(*manager().getSegmentation("SEG_A"));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].segmentIndex, 1);
    EXPECT_EQ(items[1].segmentIndex, 3);
    EXPECT_EQ(items[1].segmentationId, "SEG_A");
    EXPECT_TRUE(items[1].visible);
    EXPECT_FALSE(items[1].volume.has_value());
    // Keys appear in alphabetical order with no spaces. The unset volume is left out rather than
    // written as null.
    EXPECT_EQ(services::segmentListJson(items),
              QString::fromUtf8("[{\"label\":\"Label 1\",\"segmentIndex\":1,\"segmentationId\":\"SEG_A\",\"visible\":true},"
                                "{\"label\":\"肝脏 \\\"左叶\\\"\",\"segmentIndex\":3,\"segmentationId\":\"SEG_A\","
                                "\"visible\":true}]"));

    // Removing both segments leaves an empty list, and the empty list serialises as "[]".
    ASSERT_TRUE(manager().removeSegment("SEG_A", 1, std::nullopt, true));
    ASSERT_TRUE(manager().removeSegment("SEG_A", 3, std::nullopt, true));
    EXPECT_TRUE(service().segmentListItems(*manager().getSegmentation("SEG_A")).isEmpty());
    EXPECT_EQ(services::segmentListJson({}), "[]");
}

TEST_F(SegmentationMetadataTest, TheRowIsWrittenForTheOwnerSeriesAndKeepsItsPathAndCreationTime)
{
    ASSERT_TRUE(dbtest::db().upsertInstance(dbtest::makeInstance(kStudy, kSeries, kSeries + ".1")));
    // No label: the second label text names the row.
    seg::Segmentation segmentation = seg::helpers::createLabelmapSegmentation("SEG_A", "Liver");
    // With the label cleared, the row's label is "Liver", the second argument given to the helper.
    segmentation.label.clear();
    ASSERT_TRUE(manager().addSegmentation(segmentation, true));
    // Without this owner entry nothing is saved (see the next test).
    services::segmentationOwnerSeries().insert("SEG_A", kSeries);
    addSegment("SEG_A", 4, "Tumour", true);
    // The first labelmap representation decides the visible flag; a contour does not count.
    ASSERT_TRUE(manager().addSegmentationRepresentation("vp-1", "SEG_A", seg::SegmentationRepresentationType::Contour,
                                                        0, true));
    ASSERT_TRUE(manager().addSegmentationRepresentation("vp-2", "SEG_A", seg::SegmentationRepresentationType::Labelmap,
                                                        0, true));
    // The hidden labelmap on vp-2 makes the row's visible column 0.
    ASSERT_TRUE(manager().setSegmentationRepresentationVisibility("vp-2", "SEG_A", false, std::nullopt, true));

    // The row keeps the default "Segment 1" next to segment 4. Active index is 4, labelmap_path is
    // NULL because the path passed is empty.
    service().saveSegmentationMetadata("SEG_A", QString());
    EXPECT_EQ(segmentationRows(),
              QStringList{"SEG_A|" + kStudy + "|" + kSeries
                          + "|Liver|[{\"label\":\"Segment 1\",\"segmentIndex\":1,\"segmentationId\":\"SEG_A\","
                            "\"visible\":true},{\"label\":\"Tumour\",\"segmentIndex\":4,\"segmentationId\":\"SEG_A\","
                            "\"visible\":true}]|4|0|NULL"});
    // Captured so the next save can be checked to keep it.
    const QString created = dbtest::sqliteValue(QStringLiteral("SELECT created_at FROM standalone_segmentations"));

    // A written file's path stays when the next save hands an empty one; creation time too.
    ASSERT_TRUE(dbtest::db().updateSegmentationLabelmapPath("SEG_A", "/data/SEG_A.nii.gz",
                                                            QDateTime::currentDateTime().addSecs(5)));
    ASSERT_TRUE(manager().setSegmentationRepresentationVisibility("vp-2", "SEG_A", true, std::nullopt, true));
    ASSERT_TRUE(manager().updateSegmentationLabel("SEG_A", "Right liver", true));
    // The empty path keeps the stored one. Label and visibility update, and created_at is
    // unchanged.
    service().saveSegmentationMetadata("SEG_A", QString());
    EXPECT_EQ(dbtest::sqliteValue(QStringLiteral(
                  "SELECT label || '|' || visible || '|' || labelmap_path || '|' || created_at "
                  "FROM standalone_segmentations")),
              "Right liver|1|/data/SEG_A.nii.gz|" + created);
}

TEST_F(SegmentationMetadataTest, WithoutOwnerSeriesOrSegmentationNothingIsStored)
{
    testsupport::MessageCapture log;
    addShell("SEG_B");
    // No owner series: only an info line naming SEG_B is logged.
    service().saveSegmentationMetadata("SEG_B", QString());
    // An unknown segmentation is skipped without any log line.
    service().saveSegmentationMetadata("SEG_MISSING", QString());
    EXPECT_TRUE(segmentationRows().isEmpty());
    const QStringList skips = log.lines(QtInfoMsg, QString::fromUtf8("单机分割元数据保存跳过：未找到所属序列"));
    ASSERT_EQ(skips.size(), 1);
    EXPECT_TRUE(skips.first().contains("segmentationId= \"SEG_B\"")) << skips.first().toStdString();
    EXPECT_EQ(log.count("SEG_MISSING"), 0);

    // A segmentation shown nowhere is stored visible, with segment 1 active by default.
    services::segmentationOwnerSeries().insert("SEG_B", kSeries);
    manager().resetState();
    seg::Segmentation bare = seg::helpers::createLabelmapSegmentation("SEG_B", "Bare");
    ASSERT_TRUE(manager().addSegmentation(bare, true));
    // Removes the only segment, so there is no active segment and no representation.
    ASSERT_TRUE(manager().removeSegment("SEG_B", 1, std::nullopt, true));
    EXPECT_FALSE(manager().getActiveSegmentIndex("SEG_B").has_value());
    EXPECT_FALSE(service().firstLabelmapRepresentation("SEG_B").has_value());
    // With no active segment, index 1 is stored, and with no representation the row is stored
    // visible. The given path is stored as is.
    service().saveSegmentationMetadata("SEG_B", QStringLiteral("/given/path.nii.gz"));
    // The series is not in the library: no study UID.
    EXPECT_EQ(segmentationRows(), QStringList{"SEG_B|NULL|" + kSeries + "|Bare|[]|1|1|/given/path.nii.gz"});
}
