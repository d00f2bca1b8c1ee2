// Restoring stored segmentations as shells at start-up, including damaged segment lists.
#include "services/standalone/StandaloneSegmentationRecord.h"
#include "tests/services/SegmentationSeriesTestSupport.h"

#include <QSet>

namespace segservicetest {
namespace {

using services::standalone::StandaloneSegmentationRecord;

// The fixture switches the interface to English in SetUp, so the default names checked below
// ("Segmentation 1", "Label 1") come out in English.
class SegmentationRestoreTest : public SegmentationServiceTest {
protected:
    void SetUp() override
    {
        SegmentationServiceTest::SetUp();
        useEnglish();
    }
    // Writes one stored segmentation row through the database layer and fails the test if the
    // upsert is refused; active defaults to segment 1 and label to "Stored".
    static void storeRow(const QString& id, const QString& series, const QString& json, int active = 1,
                         const QString& label = QStringLiteral("Stored"))
    {
        StandaloneSegmentationRecord record;
        record.segmentationId = id;
        record.seriesInstanceUid = series;
        record.label = label;
        // A blank list is stored as "[]" first so that the upsert is accepted; the raw UPDATE
        // below then puts the blank text back.
        record.segmentListJson = json.trimmed().isEmpty() ? QStringLiteral("[]") : json;
        record.activeSegmentIndex = active;
        record.createdAt = QDateTime::currentDateTime();
        record.updatedAt = record.createdAt;
        ASSERT_TRUE(dbtest::db().upsertSegmentation(record));
        // Only blank lists take this path, so the raw SQL only ever holds whitespace.
        if (json.trimmed().isEmpty()) {
            // The database refuses a blank list; store it behind its back as a damaged row.
            dbtest::sqlite(QStringLiteral("UPDATE standalone_segmentations SET segment_list_json = '%1' "
                                          "WHERE segmentation_id = '%2'")
                               .arg(json, id));
        }
    }
    // Each series UID becomes one display-set input under the study "study"; an empty QString
    // still gives an entry, with an empty series.
    static QList<SegmentationService::PersistentSegmentationDisplaySetInput> listed(const QStringList& series)
    {
        QList<SegmentationService::PersistentSegmentationDisplaySetInput> inputs;
        for (const QString& uid : series) inputs.append({QStringLiteral("study"), uid});
        return inputs;
    }
    // Returns the segment keys in ascending order, or an empty list when the manager has no such
    // segmentation, so a missing shell never equals an expected list.
    static QList<int> segmentIndices(const QString& id)
    {
        const std::optional<seg::Segmentation> segmentation = manager().getSegmentation(id);
        if (!segmentation) return {};
        QList<int> indices(segmentation->segments.keyBegin(), segmentation->segments.keyEnd());
        std::sort(indices.begin(), indices.end());
        return indices;
    }
};

// There are three rows, two in series A and one in B. Listing A plus an empty UID restores only
// the two A rows, logs one skip line and a summary of 2 restored out of 3 records, and never
// creates b1.
TEST_F(SegmentationRestoreTest, OnlyListedSeriesComeBackAsShellsAndAgainWithoutDuplicates)
{
    storeRow(QStringLiteral("a1"), QStringLiteral("A"),
             QStringLiteral(R"([{"label":"Liver","segmentIndex":1,"segmentationId":"a1","visible":true},)"
                            R"({"label":"Tumour","segmentIndex":4,"segmentationId":"a1","visible":false}])"),
             4);
    storeRow(QStringLiteral("a2"), QStringLiteral("A"), QStringLiteral("[]"), 0, QString());
    storeRow(QStringLiteral("b1"), QStringLiteral("B"), QStringLiteral("[]"));

    testsupport::MessageCapture log;
    EXPECT_EQ(service().restorePersistentSegmentations(listed({QStringLiteral("A"), QString()})), 2);
    EXPECT_EQ(log.lines(QtInfoMsg, QStringLiteral("单机分割壳恢复跳过：当前资料库未找到对应序列")).size(), 1);
    EXPECT_EQ(log.lines(QtInfoMsg, QStringLiteral("单机分割壳恢复完成 restoredCount= 2 recordCount= 3")).size(), 1);
    EXPECT_FALSE(manager().hasSegmentation(QStringLiteral("b1")));

    const seg::Segmentation a1 = *manager().getSegmentation(QStringLiteral("a1"));
    EXPECT_EQ(a1.label, QStringLiteral("Stored"));
    // The stored list names only segments 1 and 4, and the restored shell also has 0, so {0, 1,
    // 4}; the stored active index 4 is kept, and there is no labelmap volume, only a shell.
    EXPECT_EQ(segmentIndices(QStringLiteral("a1")), (QList<int>{0, 1, 4}));
    EXPECT_EQ(a1.segments[4].label, QStringLiteral("Tumour"));
    EXPECT_EQ(manager().getActiveSegmentIndex(QStringLiteral("a1")), 4);
    EXPECT_EQ(a1.labelmap.has_value() && a1.labelmap->volume.has_value(), false);
    EXPECT_EQ(services::segmentationOwnerSeries().value(QStringLiteral("a1")), QStringLiteral("A"));
    // No label and no segments: the default names.
    const seg::Segmentation a2 = *manager().getSegmentation(QStringLiteral("a2"));
    // The stored active index 0 is not kept: with the default segment 1 the active index becomes
    // 1.
    EXPECT_EQ(a2.label, QStringLiteral("Segmentation 1"));
    EXPECT_EQ(a2.segments.value(1).label, QStringLiteral("Label 1"));
    EXPECT_EQ(manager().getActiveSegmentIndex(QStringLiteral("a2")), 1);

    // A second restore still counts both A rows but leaves two segmentations in the manager, so
    // restoring replaces the shells instead of adding copies; an empty input list restores
    // nothing.
    EXPECT_EQ(service().restorePersistentSegmentations(listed({QStringLiteral("A")})), 2);
    EXPECT_EQ(manager().getSegmentations().size(), 2);
    EXPECT_EQ(service().restorePersistentSegmentations({}), 0);
}

TEST_F(SegmentationRestoreTest, DamagedSegmentListsGiveTheDefaultOrLoseOnlyTheBadElement)
{
    // indices is the expected sorted key list, and warnings is how many warning lines name this
    // segmentation id.
    struct Case {
        const char* id;
        QString json;
        QList<int> indices;
        int warnings;
    };
    // Input that is not JSON, blank, a lone object or only index 0 gives the default {0, 1} with
    // no warning. In "loose", the number, the null and the negative index are dropped silently,
    // while the string "2" still counts as index 2. A badly typed element costs one warning and
    // only itself, and when every element is bad the default comes back after two warnings.
    const QList<Case> cases = {
        {"invalid", QStringLiteral("{not json"), {0, 1}, 0},
        {"blank", QStringLiteral("  "), {0, 1}, 0},
        {"object", QStringLiteral(R"({"segmentIndex":2})"), {0, 1}, 0},
        {"zero", QStringLiteral(R"([{"label":"x","segmentIndex":0}])"), {0, 1}, 0},
        {"loose", QStringLiteral(R"([3, null, {"segmentIndex":"2","visible":"1"}, {"segmentIndex":-4}])"), {0, 2}, 0},
        {"badIndex",
         QStringLiteral(R"([{"label":"bad","segmentIndex":"two"},{"label":"good","segmentIndex":3}])"), {0, 3}, 1},
        {"badVisible",
         QStringLiteral(R"([{"label":"bad","segmentIndex":2,"visible":[true]},{"label":"good","segmentIndex":5}])"),
         {0, 5}, 1},
        {"allBad", QStringLiteral(R"([{"segmentIndex":{}},{"segmentIndex":1,"visible":"maybe"}])"), {0, 1}, 2},
    };
    // The "blank" case goes through storeRow's raw-SQL path and so reaches the restore as a
    // damaged row.
    for (const Case& each : cases) storeRow(QString::fromLatin1(each.id), QStringLiteral("A"), each.json);

    testsupport::MessageCapture log;
    // Every damaged row still comes back as a shell, so the count equals the number of cases.
    EXPECT_EQ(service().restorePersistentSegmentations(listed({QStringLiteral("A")})), cases.size());
    for (const Case& each : cases) {
        SCOPED_TRACE(each.id);
        const QString id = QString::fromLatin1(each.id);
        EXPECT_EQ(segmentIndices(id), each.indices);
        // Warnings are matched on the quoted id, so one row's warnings are never counted for
        // another row.
        const QStringList warnings =
            log.lines(QtWarningMsg, QStringLiteral("segmentationId= \"%1\"").arg(id));
        EXPECT_EQ(warnings.size(), each.warnings) << warnings.join(u'\n').toStdString();
    }
    // The good element after a rejected one keeps its own label at index 3.
    EXPECT_EQ(manager().getSegmentation(QStringLiteral("badIndex"))->segments[3].label, QStringLiteral("good"));
}

} // namespace
} // namespace segservicetest
