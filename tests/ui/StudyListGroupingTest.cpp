/*
 * Tests the study-list helpers in four areas: how buildSeriesGroups groups and orders studies in
 * each of its four modes, how filterStudyGroups narrows studies and series, how dates are turned
 * into labels, and how modalities are coloured. The ImportedStudyListGroupingTest fixture loads
 * the imported fixture library once into a function-local static, which its tests read by const
 * reference. StudyListGroupingTest builds small libraries by hand with study() and series().
 * keysOf and seriesOf flatten results into string lists, so one EXPECT_EQ compares a whole
 * ordering or selection.
 */
#include "tests/ui/LeftPanelLibraryFixture.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/leftpanel/ModalityBadgeColors.h"
#include "ui/leftpanel/StudyGroupItemWidget.h"
#include "ui/leftpanel/StudyListGrouping.h"
#include "tests/support/ScopedTimeZone.h"

namespace {

using namespace ui::leftpanel;
using services::models::DisplaySet;
using services::models::StudyDisplaySetGroup;
using uitest::text;

// Keeps the groups' order, so a mismatch in sorting shows up as one failed list comparison.
QStringList keysOf(const QList<StandaloneSeriesGroup>& groups)
{
    QStringList keys;
    for (const StandaloneSeriesGroup& group : groups) keys << group.key;
    return keys;
}

// Series UIDs come out in study order, then display-set order; the filter test sorts both sides
// because it checks which series are kept, not their order.
QStringList seriesOf(const StudyList& studies)
{
    QStringList uids;
    for (const StudyDisplaySetGroup& study : studies) {
        for (const DisplaySet& displaySet : study.displaySets) uids << displaySet.seriesInstanceUid;
    }
    return uids;
}

// Empty strings here drive the fallback paths: a study with no name, patient id or date falls into
// the unnamed or unknown groups.
StudyDisplaySetGroup study(const QString& uid, const QString& name, const QString& id, const QString& date,
                           QList<DisplaySet> displaySets)
{
    StudyDisplaySetGroup group;
    group.studyInstanceUid = uid;
    group.patientName = name;
    group.patientId = id;
    group.studyDate = date;
    group.displaySets = std::move(displaySets);
    return group;
}

// Each image id is unique through the series UID and the index. The default of one image makes
// image counts equal series counts in hand-made cases, so the header state below expects 3 images
// from 3 series.
DisplaySet series(const QString& uid, const QString& modality, int images = 1)
{
    DisplaySet displaySet;
    displaySet.seriesInstanceUid = uid;
    displaySet.modality = modality;
    for (int i = 0; i < images; ++i) displaySet.imageIds << QStringLiteral("wadouri:file:///%1/%2").arg(uid).arg(i);
    return displaySet;
}

class StudyListGroupingTest : public uitest::EnglishUiTest {};

// The imported library, once for the suite.
class ImportedStudyListGroupingTest : public uitest::EnglishUiTest {
protected:
    // Runs once before the suite's first test and stores the import in the static, so no test
    // imports again.
    static void SetUpTestSuite() { library() = leftpaneltest::importFixtureLibrary(); }
    static StudyList& library()
    {
        static StudyList studies;
        return studies;
    }
};

TEST_F(ImportedStudyListGroupingTest, GroupsByEachMode)
{
    using namespace leftpaneltest;
    const StudyList& studies = library();
    // The index-based expectations below (byPatient[3], byTime[3]) only hold for exactly these
    // five studies, so a different count stops the test here.
    ASSERT_EQ(studies.size(), 5);

    // Study: the database's order, one group per study.
    const QList<StandaloneSeriesGroup> byStudy = buildSeriesGroups(studies, StandaloneSeriesGroupMode::Study);
    QStringList databaseOrder;
    for (const StudyDisplaySetGroup& entry : studies) databaseOrder << entry.studyInstanceUid;
    EXPECT_EQ(keysOf(byStudy), databaseOrder);
    for (const StandaloneSeriesGroup& group : byStudy) {
        if (group.key == kStudyCjk) {
            EXPECT_EQ(group.title, text("left.fallback.unnamedStudy"));
        }
        if (group.key == kStudyChest) {
            EXPECT_EQ(group.modalities, QStringList({"CT", "PT"}));
            EXPECT_EQ(group.imageCount, 5);
            EXPECT_EQ(group.date, "20240315");
        }
    }

    // Patient: newest study date first, ties by name, the unknown patient last.
    const QList<StandaloneSeriesGroup> byPatient = buildSeriesGroups(studies, StandaloneSeriesGroupMode::Patient);
    // Five studies give four patient groups: P001 holds two studies, and the study without a
    // patient id falls into the unknown key, which sorts last whatever its date.
    EXPECT_EQ(keysOf(byPatient), QStringList({"P001", "P002", "P003", "__unknown_patient__"}));
    EXPECT_EQ(byPatient[0].title, "Doe^Jane");
    EXPECT_EQ(byPatient[0].studyCount, 2);
    EXPECT_EQ(byPatient[0].seriesCount, 4);
    EXPECT_EQ(byPatient[0].date, "20240315");
    EXPECT_EQ(byPatient[0].modalities, QStringList({"CT", "PT", "MR"}));
    EXPECT_EQ(byPatient[1].title, QString::fromUtf8("张三")); // decoded from UTF-8 DICOM text
    EXPECT_EQ(byPatient[3].title, text("left.fallback.unknownPatient"));
    EXPECT_TRUE(byPatient[3].secondaryText.isEmpty());

    // Time: labels newest first, the undated study last.
    const QList<StandaloneSeriesGroup> byTime = buildSeriesGroups(studies, StandaloneSeriesGroupMode::Time);
    // Keys are the dashed date labels. The first label holds two studies from the same day, and
    // the study without a date goes last.
    EXPECT_EQ(keysOf(byTime), QStringList({"2024-03-15", "2023-01-01", "2022-06-10", "__unknown_time__"}));
    EXPECT_EQ(byTime[0].studyCount, 2);
    EXPECT_EQ(byTime[0].secondaryText, text("left.fallback.studyDate"));
    EXPECT_EQ(byTime[3].title, text("left.fallback.unknownTime"));

    // Modality: " mr" and "MR" together, a blank modality as NA, sorted by name.
    const QList<StandaloneSeriesGroup> byModality = buildSeriesGroups(studies, StandaloneSeriesGroupMode::Modality);
    // Keys are sorted by name, so the blank modality's NA group falls between MR and PT.
    EXPECT_EQ(keysOf(byModality), QStringList({"CT", "MR", "NA", "PT", "US"}));
    EXPECT_EQ(byModality[0].studyCount, 2);
    EXPECT_EQ(byModality[1].studyCount, 1); // one study with two MR series
    EXPECT_EQ(byModality[1].seriesCount, 2);
}

TEST_F(ImportedStudyListGroupingTest, SearchIsACaseFoldedSubstringOfTheNineFields)
{
    using namespace leftpaneltest;
    const StudyList& studies = library();
    // Each case gives a filter and the full set of series that should survive it; an empty set
    // means nothing matches.
    struct Case {
        const char* filter;
        QStringList series;
    };
    const Case cases[] = {
        // Modality CT, and every series of the study described "CT Chest".
        {"ct", {kSeriesChestCt, kSeriesChestPet, kSeriesCjkCt}},
        {"t2", {kSeriesBrainT2}},
        {"张", {kSeriesCjkCt}},
        {"p003", {kSeriesMarkup}},
        {"20230101", {kSeriesBrainT1, kSeriesBrainT2}},
        {"080000", {kSeriesBrainT1, kSeriesBrainT2}}, // study time
        {"#7", {}},
        {"qa", {kSeriesPhantom}},
        {".543.2.2", {kSeriesBrainT2}}, // series UID
        {"zzz", {}},
    };
    // Sorting both lists compares the kept series as sets; the streamed filter names the failing
    // case.
    for (const Case& entry : cases) {
        const StudyList filtered = filterStudyGroups(studies, QString::fromUtf8(entry.filter));
        QStringList expected = entry.series;
        QStringList actual = seriesOf(filtered);
        std::sort(expected.begin(), expected.end());
        std::sort(actual.begin(), actual.end());
        EXPECT_EQ(actual, expected) << entry.filter;
    }
    // A null filter keeps every study.
    EXPECT_EQ(filterStudyGroups(studies, QString()).size(), studies.size());
}

TEST_F(StudyListGroupingTest, HandMadeEdgeCases)
{
    // Two studies with one trimmed patient id and different names form one group titled first-seen.
    const StudyList patients = {study("1", "Alpha", " 42 ", "20200101", {series("a", "CT")}),
                                study("2", "Beta", "42", "20210101", {series("b", "MR")}),
                                study("3", "", "", "", {series("c", "")})};
    // Study 3 has no patient id and forms the second group. The " 42 " and "42" ids merge after
    // trimming. The group's date is the newer of its two studies (20210101), while its title is
    // the first-seen name, Alpha.
    const QList<StandaloneSeriesGroup> byPatient = buildSeriesGroups(patients, StandaloneSeriesGroupMode::Patient);
    ASSERT_EQ(byPatient.size(), 2);
    EXPECT_EQ(byPatient[0].key, "42");
    EXPECT_EQ(byPatient[0].title, "Alpha");
    EXPECT_EQ(byPatient[0].date, "20210101");

    // Study mode keeps the input order even when dates are out of order.
    const StudyList unordered = {study("old", "", "", "19990101", {series("x", "CT")}),
                                 study("new", "", "", "20250101", {series("y", "CT")})};
    // Keys in Study mode are study UIDs, so the input order old, new comes back unchanged.
    EXPECT_EQ(keysOf(buildSeriesGroups(unordered, StandaloneSeriesGroupMode::Study)), QStringList({"old", "new"}));

    // A study loses the series that do not match and disappears when none does.
    const StudyList mixed = {study("s", "", "", "", {series("ct1", "CT"), series("mr1", "MR")}),
                             study("t", "", "", "", {series("mr2", "MR")})};
    // Study s keeps only ct1, and study t has no CT series, so it is dropped entirely.
    const StudyList onlyCt = filterStudyGroups(mixed, "ct");
        // A filter equal to a study's UID alone leaves nothing, so that UID is not among the
        // searched fields.
        EXPECT_TRUE(filterStudyGroups({study("studyx", "", "", "", {series("a", "CT")})}, "studyx").isEmpty());
    ASSERT_EQ(onlyCt.size(), 1);
    EXPECT_EQ(seriesOf(onlyCt), QStringList({"ct1"}));

    // Header state over the unfiltered mixed list in Modality mode: the CT and MR groups hold ct1,
    // mr1 and mr2, one image each, which gives 2 groups, 3 series and 3 images.
    const StandaloneSeriesSearchHeaderState state =
        buildHeaderState(buildSeriesGroups(mixed, StandaloneSeriesGroupMode::Modality), StandaloneSeriesGroupMode::Modality);
    EXPECT_EQ(state.groupLabel, text("left.group.modality"));
    EXPECT_EQ(state.groupCount, 2);
    EXPECT_EQ(state.seriesCount, 3);
    EXPECT_EQ(state.imageCount, 3);
}

TEST_F(StudyListGroupingTest, DateTexts)
{
    // Eight compact digits gain dashes, and an ISO date-time is cut to its date. Seven digits or
    // slash-separated forms pass through unchanged, and blank input becomes empty.
    const std::pair<const char*, const char*> labels[] = {
        {"20240315", "2024-03-15"}, {"2024-03-15T09:30", "2024-03-15"}, {"2024031", "2024031"},
        {"2024/03/15", "2024/03/15"}, {"  ", ""}, {"", ""},
    };
    for (const auto& [input, expected] : labels) EXPECT_EQ(studyDateLabel(input), expected) << input;

    // Fixing the time zone to UTC makes the epoch inputs land on the same calendar day on any
    // host. 1710495000 seconds and the same instant in milliseconds both give 2024-03-15, while
    // the nine-digit 123456789 is left as text.
    testsupport::ScopedTimeZone utc("UTC");
    const std::pair<const char*, const char*> rowDates[] = {
        {"20240315", "2024-03-15"},   {"20240315093000", "2024-03-15"}, {"2024-03-15T09:30:00", "2024-03-15"},
        {"1710495000", "2024-03-15"}, {"1710495000000", "2024-03-15"},  {"2024-3-5", "2024-3-5"},
        {"15.03.2024", "15.03.2024"}, {"", ""},                           {"123456789", "123456789"},
    };
    for (const auto& [input, expected] : rowDates) EXPECT_EQ(groupRowDateText(input), expected) << input;
}

TEST_F(StudyListGroupingTest, ModalityColoursAndTheColouredLine)
{
    // The modality is trimmed and case-folded before lookup, so " ct " gets CT's colour, and an
    // unlisted modality like OT gets the grey default.
    EXPECT_EQ(modalityBadgeColors(" ct ").text, QColor("#22D3EE"));
    EXPECT_EQ(modalityBadgeColors("PT").background, QColor(0xF5, 0x9E, 0x0B, 28));
    EXPECT_EQ(modalityBadgeColors("OT").text, QColor("#A8B3C2"));
    // Each modality gets a span in its badge colour, written in lower-case hex, joined by a grey "
    // / " span. An empty list shows "--", and the text is upper-cased and HTML-escaped, so "<b>"
    // becomes "&lt;B&gt;".
    EXPECT_EQ(modalityRichText({"CT", "PT"}),
              "<span style=\"color:#22d3ee;\">CT</span><span style=\"color:#8D98A8;\"> / </span>"
              "<span style=\"color:#f59e0b;\">PT</span>");
    EXPECT_EQ(modalityRichText({}), "<span style=\"color:#A8B3C2;\">--</span>");
    EXPECT_EQ(modalityRichText({"<b>"}), "<span style=\"color:#a8b3c2;\">&lt;B&gt;</span>");
}

} // namespace
