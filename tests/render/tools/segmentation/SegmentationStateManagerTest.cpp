// Segmentation records, events and the state manager: what each operation changes and
// which events it raises, in which order.

#include "tests/render/tools/segmentation/SegmentationTestSupport.h"

#include <gtest/gtest.h>

using namespace segtest;
using seg::SegmentationRepresentationType;

namespace {

// Viewport ids. Representation events read rep:viewport:segmentation:type, with type 0 for
// labelmap and 1 for contour.
const QString kVp1 = QStringLiteral("stack-1-1");
const QString kVp2 = QStringLiteral("mpr-1-1");
constexpr auto kLabelmap = SegmentationRepresentationType::Labelmap;
constexpr auto kContour = SegmentationRepresentationType::Contour;

} // namespace

using SegmentationStateManagerTest = SegmentationStateTest;

TEST_F(SegmentationStateManagerTest, NewLabelmapSegmentationIsAddedWithItsActiveSegment)
{
    SegmentationEventLog log;
    // A new labelmap segmentation has two segments: a locked, inactive background 0 and an active
    // segment 1. It also has an empty labelmap holder and an empty contour map.
    const seg::Segmentation created = seg::helpers::createLabelmapSegmentation("S", "Liver");
    EXPECT_EQ(created.label, "Liver");
    EXPECT_EQ(created.fallbackLabel, "Liver");
    ASSERT_EQ(created.segments.size(), 2);
    EXPECT_EQ(created.segments[0].label, "Background");
    EXPECT_TRUE(created.segments[0].locked);
    EXPECT_FALSE(created.segments[0].active);
    EXPECT_EQ(created.segments[1].label, "Segment 1");
    EXPECT_FALSE(created.segments[1].locked);
    EXPECT_TRUE(created.segments[1].active);
    ASSERT_TRUE(created.labelmap.has_value());
    EXPECT_FALSE(created.labelmap->stack || created.labelmap->volume);
    ASSERT_TRUE(created.contour.has_value());
    EXPECT_TRUE(created.contour->isEmpty());

    // Adding raises added, then modified, and records segment 1 as the active index in the state's
    // map too.
    EXPECT_TRUE(manager().addSegmentation(created));
    EXPECT_EQ(log.take(), (QStringList{"added:S", "modified:S"}));
    EXPECT_EQ(manager().getActiveSegmentIndex("S"), 1);
    EXPECT_EQ(manager().state().activeSegmentIndices.value("S"), 1);

    // Duplicates and empty ids are refused silently; the stored one stays.
    EXPECT_FALSE(manager().addSegmentation(seg::helpers::createLabelmapSegmentation("S", "Other")));
    EXPECT_FALSE(manager().addSegmentation(seg::helpers::createLabelmapSegmentation("", "Empty")));
    EXPECT_TRUE(log.take().isEmpty());
    EXPECT_EQ(manager().getSegmentation("S")->label, "Liver");
    EXPECT_EQ(manager().getSegmentations().size(), 1);
}

TEST_F(SegmentationStateManagerTest, SegmentOperationsRaiseModifiedThenOneEventPerRepresentation)
{
    addLabelmap("S");
    addLabelmap("T");
    // S is shown as a labelmap and a contour in stack-1-1 and as a labelmap in mpr-1-1, which is
    // then hidden; T appears only in mpr-1-1.
    ASSERT_TRUE(manager().addSegmentationRepresentation(kVp1, "S", kLabelmap, 0, true));
    ASSERT_TRUE(manager().addSegmentationRepresentation(kVp1, "S", kContour, 0, true));
    ASSERT_TRUE(manager().addSegmentationRepresentation(kVp2, "S", kLabelmap, 0, true));
    ASSERT_TRUE(manager().addSegmentationRepresentation(kVp2, "T", kLabelmap, 0, true));
    ASSERT_TRUE(manager().setSegmentationRepresentationVisibility(kVp2, "S", false, std::nullopt, true));
    SegmentationEventLog log;

    // Not made active: stored inactive whatever it said, the recorded index stays.
    EXPECT_TRUE(manager().upsertSegment("S", segment(2, "Kidney", true), false));
    QStringList events = log.take();
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events.first(), "modified:S");
    events.removeFirst();
    events.sort();
    EXPECT_EQ(events, (QStringList{"rep:mpr-1-1:S:0", "rep:stack-1-1:S:0", "rep:stack-1-1:S:1"}));
    // Passing false for makeActive overrides the segment's own active flag.
    EXPECT_FALSE(manager().getSegmentation("S")->segments[2].active);
    EXPECT_EQ(manager().getActiveSegmentIndex("S"), 1);
    // The new index takes each representation's own visibility.
    EXPECT_TRUE(manager().getSegmentationRepresentation(kVp1, "S", kLabelmap)->segmentStates.value(2));
    // The default of true in value(2, true) makes the check fail unless a false entry was actually
    // stored, copied from the hidden representation.
    EXPECT_FALSE(manager().getSegmentationRepresentation(kVp2, "S", kLabelmap)->segmentStates.value(2, true));

    // Making segment 3 active clears segment 1's flag and moves the recorded index.
    EXPECT_TRUE(manager().upsertSegment("S", segment(3), true));
    log.take();
    const seg::Segmentation s = *manager().getSegmentation("S");
    EXPECT_TRUE(s.segments[3].active);
    EXPECT_FALSE(s.segments[1].active);
    EXPECT_EQ(manager().getActiveSegmentIndex("S"), 3);

    // Refusals change nothing and raise nothing.
    EXPECT_FALSE(manager().upsertSegment("S", segment(0), true));
    EXPECT_FALSE(manager().upsertSegment("missing", segment(4), true));
    EXPECT_FALSE(manager().upsertSegment("", segment(4), true));
    EXPECT_FALSE(manager().removeSegment("S", 0, std::nullopt));
    EXPECT_FALSE(manager().removeSegment("S", 9, std::nullopt));
    EXPECT_FALSE(manager().updateSegmentLabel("S", 0, "x"));
    EXPECT_FALSE(manager().updateSegmentationLabel("S", "   "));
    EXPECT_FALSE(manager().setActiveSegmentIndex("S", 9));
    EXPECT_FALSE(manager().setSegmentLocked("S", 9, true));
    EXPECT_TRUE(log.take().isEmpty());

    // Removing the active segment without a new index leaves no active segment.
    EXPECT_TRUE(manager().removeSegment("S", 3, std::nullopt));
    // Removal raises the same four events as an upsert: modified, plus one per representation of
    // S.
    EXPECT_EQ(log.take().size(), 4);
    EXPECT_FALSE(manager().getActiveSegmentIndex("S").has_value());
    // The removed index's visibility state is dropped from the representations too.
    EXPECT_FALSE(manager().getSegmentationRepresentation(kVp1, "S", kLabelmap)->segmentStates.contains(3));
    // With a new index it moves there.
    EXPECT_TRUE(manager().setActiveSegmentIndex("S", 2));
    EXPECT_TRUE(manager().upsertSegment("S", segment(4), false));
    // Passing 4 as the new active index moves both the active flag and the recorded index to
    // segment 4.
    EXPECT_TRUE(manager().removeSegment("S", 2, 4, true));
    EXPECT_EQ(manager().getActiveSegmentIndex("S"), 4);
    EXPECT_TRUE(manager().getSegmentation("S")->segments[4].active);
}

TEST_F(SegmentationStateManagerTest, LabelsLocksAndActiveIndexEachRaiseModified)
{
    addLabelmap("S");
    SegmentationEventLog log;
    // Segment labels are stored as given, while the segmentation label is trimmed and its fallback
    // label is left as it was.
    EXPECT_TRUE(manager().updateSegmentLabel("S", 1, "  spaced  "));
    EXPECT_EQ(manager().getSegmentation("S")->segments[1].label, "  spaced  ") << "taken as given";
    EXPECT_TRUE(manager().updateSegmentationLabel("S", "  Liver "));
    EXPECT_EQ(manager().getSegmentation("S")->label, "Liver");
    EXPECT_EQ(manager().getSegmentation("S")->fallbackLabel, "Seg");
    EXPECT_TRUE(manager().setSegmentLocked("S", 0, false)) << "segment 0 is accepted";
    EXPECT_TRUE(manager().setSegmentLocked("S", 1, true));
    EXPECT_TRUE(manager().setSegmentLocked("S", 1, true)) << "also when unchanged";
    EXPECT_TRUE(manager().setActiveSegmentIndex("S", 1)) << "also when already active";
    EXPECT_TRUE(manager().setActiveSegmentIndex("S", 0));
    // Seven successful calls give seven modified events, including the calls that changed nothing.
    EXPECT_EQ(log.take(), QStringList(7, "modified:S"));
    // Segment 0 was unlocked above and segment 1 locked, so only 1 remains.
    EXPECT_EQ(manager().getLockedSegmentIndices("S"), QList<int>{1});
    EXPECT_EQ(manager().getActiveSegmentIndex("S"), 0);
    EXPECT_TRUE(manager().getLockedSegmentIndices("missing").isEmpty());

    // The suppress flag keeps the change and drops the event.
    EXPECT_TRUE(manager().updateSegmentLabel("S", 1, "quiet", true));
    EXPECT_EQ(manager().getSegmentation("S")->segments[1].label, "quiet");
    EXPECT_TRUE(log.take().isEmpty());

    // A whole update replaces the record but not the recorded active index.
    seg::Segmentation replaced = *manager().getSegmentation("S");
    replaced.label = "Replaced";
    // The replacement carries its own label; an unknown id is refused without an event.
    EXPECT_TRUE(manager().updateSegmentation(replaced));
    EXPECT_FALSE(manager().updateSegmentation(seg::helpers::createLabelmapSegmentation("missing", "x")));
    EXPECT_EQ(log.take(), QStringList{"modified:S"});
    EXPECT_EQ(manager().getSegmentation("S")->label, "Replaced");
    // The recorded active index keeps the 0 it had before the update.
    EXPECT_EQ(manager().getActiveSegmentIndex("S"), 0);
}

TEST_F(SegmentationStateManagerTest, RepresentationsMoveTheActiveFlagAndPromoteOnRemoval)
{
    addLabelmap("S");
    addLabelmap("T");
    SegmentationEventLog log;
    // Table index 7 need not exist. Refused: a second labelmap of S in the same viewport, an
    // unknown segmentation and an empty viewport id.
    EXPECT_TRUE(manager().addSegmentationRepresentation(kVp1, "S", kLabelmap, 7));
    EXPECT_FALSE(manager().addSegmentationRepresentation(kVp1, "S", kLabelmap, 0)) << "same segmentation and type";
    EXPECT_FALSE(manager().addSegmentationRepresentation(kVp1, "missing", kLabelmap, 0));
    EXPECT_FALSE(manager().addSegmentationRepresentation(QString(), "S", kLabelmap, 0));
    EXPECT_TRUE(manager().addSegmentationRepresentation(kVp1, "T", kLabelmap, 0));
    EXPECT_EQ(log.take(), (QStringList{"rep:stack-1-1:S:0", "rep:stack-1-1:T:0"}));

    QList<seg::SegmentationRepresentation> list = manager().getSegmentationRepresentations(kVp1);
    ASSERT_EQ(list.size(), 2);
    // Each new representation takes the active flag from those before it, so T, added last, is
    // active.
    EXPECT_FALSE(list[0].active);
    EXPECT_TRUE(list[1].active);
    EXPECT_EQ(list[0].colorLUTIndex, 7) << "any table index is accepted";
    EXPECT_TRUE(list[0].visible);
    // Every segment present when the representation is added gets a visible entry.
    EXPECT_EQ(list[0].segmentStates, (QHash<int, bool>{{0, true}, {1, true}}));
    EXPECT_EQ(manager().getActiveSegmentation(kVp1)->segmentationId, "T");

    // Moving the active segmentation raises one event per changed flag.
    EXPECT_TRUE(manager().setActiveSegmentation(kVp1, "S"));
    // S gains the flag and T loses it, one event each.
    EXPECT_EQ(log.take(), (QStringList{"rep:stack-1-1:S:0", "rep:stack-1-1:T:0"}));
    // A segmentation not in the viewport: every flag drops, nothing is raised.
    EXPECT_FALSE(manager().setActiveSegmentation(kVp1, "missing"));
    EXPECT_TRUE(log.take().isEmpty());
    EXPECT_FALSE(manager().getActiveSegmentation(kVp1).has_value());
    EXPECT_FALSE(manager().setActiveSegmentation("no-list", "S"));

    // Removing the active one promotes the first remaining: removed, then promoted.
    EXPECT_TRUE(manager().setActiveSegmentation(kVp1, "S", true));
    EXPECT_TRUE(manager().removeSegmentationRepresentations(kVp1, "S", std::nullopt));
    // S's removal event comes before T's promotion event.
    EXPECT_EQ(log.take(), (QStringList{"rep:stack-1-1:S:0", "rep:stack-1-1:T:0"}));
    EXPECT_TRUE(manager().getSegmentationRepresentation(kVp1, "T", kLabelmap)->active);
    // Nothing of S is left in stack-1-1. T's only representation is a labelmap, so a contour
    // removal finds nothing.
    EXPECT_FALSE(manager().removeSegmentationRepresentations(kVp1, "S", std::nullopt)) << "none left";
    EXPECT_FALSE(manager().removeSegmentationRepresentations(kVp1, "T", kContour)) << "type must match";

    EXPECT_TRUE(manager().addSegmentationRepresentation(kVp2, "S", kLabelmap, 0, true));
    // An empty id lists every viewport with any representation: stack-1-1 and mpr-1-1.
    EXPECT_EQ(manager().getViewportIdsWithSegmentation(QString()).size(), 2);
    EXPECT_TRUE(manager().removeSegmentationRepresentations(kVp1, "T", kLabelmap));
    EXPECT_EQ(log.take(), QStringList{"rep:stack-1-1:T:0"}) << "nothing to promote";
    // stack-1-1 has no representations left, so it drops out of the list.
    EXPECT_EQ(manager().getViewportIdsWithSegmentation(QString()), QList<QString>{kVp2});
    EXPECT_EQ(manager().getViewportIdsWithSegmentation("S"), QList<QString>{kVp2});
    EXPECT_TRUE(manager().getViewportIdsWithSegmentation("T").isEmpty());
}

TEST_F(SegmentationStateManagerTest, VisibilityCompletesSegmentStatesAndShowsOnDemand)
{
    addLabelmap("S");
    ASSERT_TRUE(manager().addSegmentationRepresentation(kVp1, "S", kLabelmap, 0, true));
    ASSERT_TRUE(manager().addSegmentationRepresentation(kVp1, "S", kContour, 0, true));
    // Segment 3 arrives silently with no representation state yet.
    seg::Segmentation s = *manager().getSegmentation("S");
    s.segments.insert(3, segment(3));
    // The trailing true keeps the update silent, so no representation gets a state for segment 3.
    ASSERT_TRUE(manager().updateSegmentation(s, true));
    SegmentationEventLog log;

    EXPECT_TRUE(manager().setSegmentationRepresentationVisibility(kVp1, "S", false, kLabelmap));
    EXPECT_EQ(log.take(), QStringList{"rep:stack-1-1:S:0"});
    seg::SegmentationRepresentation r = *manager().getSegmentationRepresentation(kVp1, "S", kLabelmap);
    EXPECT_FALSE(r.visible);
    // The missing entry for segment 3 was filled with the visibility from before the change, which
    // was true.
    EXPECT_TRUE(r.segmentStates.value(3)) << "completed with the visibility before the change";

    EXPECT_TRUE(manager().setSegmentIndexVisibility(kVp1, "S", 3, false, kLabelmap));
    r = *manager().getSegmentationRepresentation(kVp1, "S", kLabelmap);
    EXPECT_FALSE(r.visible) << "hiding a segment leaves the representation hidden";
    EXPECT_FALSE(r.segmentStates.value(3));
    EXPECT_TRUE(manager().setSegmentIndexVisibility(kVp1, "S", 3, true, kLabelmap));
    r = *manager().getSegmentationRepresentation(kVp1, "S", kLabelmap);
    EXPECT_TRUE(r.visible) << "showing a segment shows the representation";
    EXPECT_TRUE(r.segmentStates.value(3));
    // One event for each of the two segment-visibility changes.
    EXPECT_EQ(log.take().size(), 2);

    // Without a type both representations match, each raising its event, also when unchanged.
    EXPECT_TRUE(manager().setSegmentationRepresentationVisibility(kVp1, "S", true, std::nullopt));
    EXPECT_EQ(log.take(), (QStringList{"rep:stack-1-1:S:0", "rep:stack-1-1:S:1"}));
    // Segment 0 is refused, mpr-1-1 has no representation of S, and T has none in stack-1-1.
    EXPECT_FALSE(manager().setSegmentIndexVisibility(kVp1, "S", 0, false, std::nullopt));
    EXPECT_FALSE(manager().setSegmentIndexVisibility(kVp2, "S", 1, false, std::nullopt));
    EXPECT_FALSE(manager().setSegmentationRepresentationVisibility(kVp1, "T", false, std::nullopt));
    EXPECT_TRUE(log.take().isEmpty());
}

TEST_F(SegmentationStateManagerTest, ContourLinksKeepOneCopyPerUid)
{
    addLabelmap("S");
    seg::Segmentation bare = seg::helpers::createLabelmapSegmentation("B", "Bare");
    bare.contour.reset();
    ASSERT_TRUE(manager().addSegmentation(bare, true));
    SegmentationEventLog log;

    EXPECT_FALSE(manager().hasContourData("B"));
    // The first call creates the empty contour map and raises modified; the second finds it and
    // raises nothing.
    EXPECT_TRUE(manager().ensureContourData("B"));
    EXPECT_TRUE(manager().ensureContourData("B")) << "exists: nothing raised";
    EXPECT_TRUE(manager().hasContourData("B"));
    EXPECT_EQ(log.take(), QStringList{"modified:B"});

    EXPECT_TRUE(manager().addContourAnnotation("S", 1, "uid-a"));
    // Linking an already linked uid still succeeds and raises modified, but it is stored only
    // once, as the list below shows.
    EXPECT_TRUE(manager().addContourAnnotation("S", 1, "uid-a")) << "already linked";
    EXPECT_TRUE(manager().addContourAnnotation("S", 1, "uid-b"));
    EXPECT_EQ(log.take(), QStringList(3, "modified:S"));
    EXPECT_EQ(manager().getContourAnnotationUIDs("S", 1), (QList<QString>{"uid-a", "uid-b"}));

    // Refused without an event: an absent segment, segment 0, an empty uid, and unlinking a uid
    // that was never linked.
    EXPECT_FALSE(manager().addContourAnnotation("S", 5, "uid-c")) << "no segment 5";
    EXPECT_FALSE(manager().addContourAnnotation("S", 0, "uid-c"));
    EXPECT_FALSE(manager().addContourAnnotation("S", 1, QString()));
    EXPECT_FALSE(manager().removeContourAnnotation("S", 1, "uid-z")) << "not linked";
    EXPECT_TRUE(log.take().isEmpty());

    EXPECT_TRUE(manager().removeContourAnnotation("S", 1, "uid-a"));
    EXPECT_TRUE(manager().removeContourAnnotation("S", 1, "uid-b"));
    EXPECT_EQ(log.take(), QStringList(2, "modified:S"));
    // Unlinking the last uid erases segment 1's entry from the contour map.
    EXPECT_FALSE(manager().getSegmentation("S")->contour->contains(1)) << "emptied list erased";

    // Removing a segment drops its links.
    EXPECT_TRUE(manager().addContourAnnotation("S", 1, "uid-a", true));
    EXPECT_TRUE(manager().upsertSegment("S", segment(2), false, true));
    // Segment 2 is added first so it can take the active index when segment 1, which holds the
    // link, is removed.
    EXPECT_TRUE(manager().removeSegment("S", 1, 2, true));
    EXPECT_TRUE(manager().getContourAnnotationUIDs("S", 1).isEmpty());
}

TEST_F(SegmentationStateManagerTest, RemovingASegmentationClearsItsStateAndRaisesOnlyRemoved)
{
    addLabelmap("S");
    addLabelmap("T");
    ASSERT_TRUE(manager().addSegmentationRepresentation(kVp1, "S", kLabelmap, 0, true));
    ASSERT_TRUE(manager().addSegmentationRepresentation(kVp1, "T", kLabelmap, 0, true));
    ASSERT_TRUE(manager().setActiveSegmentation(kVp1, "S", true));
    manager().setLabelmapImageIdReference("S", "img-1", "lm-1");
    manager().setLabelmapImageIdReference("S-2", "img-1", "lm-2"); // shares a prefix only
    manager().setLabelmapImageIdReference("T", "img-1", "lm-3");
    SegmentationEventLog log;

    // Only the removed event is raised, even though the representations, the active-index record
    // and the image references go too.
    EXPECT_TRUE(manager().removeSegmentation("S"));
    EXPECT_EQ(log.take(), QStringList{"removed:S"});
    EXPECT_FALSE(manager().removeSegmentation("S"));
    EXPECT_FALSE(manager().hasSegmentation("S"));
    EXPECT_FALSE(manager().state().activeSegmentIndices.contains("S"));
    const QList<seg::SegmentationRepresentation> left = manager().getSegmentationRepresentations(kVp1);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].segmentationId, "T");
    // T's representation is not promoted to active, unlike after
    // removeSegmentationRepresentations.
    EXPECT_FALSE(left[0].active) << "flags are kept as they were";
    EXPECT_TRUE(manager().getLabelmapImageIdsForImageId("S", "img-1").isEmpty());
    // References are dropped by exact id; S-2 only shares a prefix with S and keeps its entry.
    EXPECT_EQ(manager().getLabelmapImageIdsForImageId("S-2", "img-1"), QList<QString>{"lm-2"});
    EXPECT_EQ(manager().getLabelmapImageIdsForImageId("T", "img-1"), QList<QString>{"lm-3"});

    manager().addColorLUT({{0, 0, 0, 0}});
    // Reset empties segmentations, colour tables and representations without raising any event.
    manager().resetState();
    EXPECT_TRUE(manager().getSegmentations().isEmpty());
    EXPECT_EQ(manager().getNextColorLUTIndex(), 0);
    EXPECT_TRUE(manager().getSegmentationRepresentations(kVp1).isEmpty());
    EXPECT_TRUE(log.take().isEmpty());
}

TEST_F(SegmentationStateManagerTest, ColourTablesAreIndexedFromZero)
{
    EXPECT_EQ(manager().getNextColorLUTIndex(), 0);
    EXPECT_EQ(manager().addColorLUT({{0, 0, 0, 0}, {1, 0, 0, 1}}), 0);
    // An empty table is accepted and takes the next index.
    EXPECT_EQ(manager().addColorLUT({}), 1);
    EXPECT_EQ(manager().getColorLUT(0)->size(), 2);
    EXPECT_TRUE(manager().getColorLUT(1)->isEmpty());
    EXPECT_FALSE(manager().getColorLUT(-1).has_value());
    // The next index names no table yet.
    EXPECT_FALSE(manager().getColorLUT(manager().getNextColorLUTIndex()).has_value());
}

TEST_F(SegmentationStateManagerTest, ToolAndRenderEventsCarryTheirFieldsInOrder)
{
    SegmentationEventLog log;
    auto& target = render::core::RenderingEngine::instance()->eventTarget();
    target.dispatchEvent(seg::SegmentationRenderedEvent{"vp", "S", SegmentationRepresentationType::Contour});
    target.dispatchEvent(seg::SegmentationToolActionRejectedEvent{"vp", "Brush", 0});
    target.dispatchEvent(seg::SegmentationEditCompletedEvent{"S", "vp", "Brush", 2});
    target.dispatchEvent(seg::SegmentationEditCompletedEvent{"S", "vp", "Eraser", std::nullopt});
    // An absent segment index prints as a dash; the contour type prints as 1.
    EXPECT_EQ(log.take(),
              (QStringList{"rendered:vp:S:1", "rejected:vp:Brush:0", "edited:S:vp:Brush:2", "edited:S:vp:Eraser:-"}));
}

TEST_F(SegmentationStateManagerTest, PointersIntoASegmentationSurviveOtherSegmentationsComingAndGoing)
{
    addLabelmap("S");
    // A 4 x 4 x 4 labelmap holds 64 labels, so indices 5 and 6 are in range.
    ASSERT_TRUE(manager().ensureVolumeLabelmap("S", "S", "vol", {4, 4, 4}));
    QList<int>* labels = manager().mutableVolumeLabelmapScalarData("S");
    const seg::VolumeLabelmapData* volume = manager().volumeLabelmapData("S");
    ASSERT_NE(labels, nullptr);
    (*labels)[5] = 1;
    // Enough others to make the hash grow and rehash several times, then shrink again.
    for (int i = 0; i < 300; ++i) addLabelmap(QStringLiteral("other-%1").arg(i));
    // Every even-numbered one is removed, 150 in all.
    for (int i = 0; i < 300; i += 2) ASSERT_TRUE(manager().removeSegmentation(QStringLiteral("other-%1").arg(i), true));
    // The same addresses come back after all the additions and removals.
    EXPECT_EQ(manager().mutableVolumeLabelmapScalarData("S"), labels);
    EXPECT_EQ(manager().volumeLabelmapData("S"), volume);
    (*labels)[6] = 2; // written through the old pointer, seen by readers
    EXPECT_EQ(manager().volumeLabelmapScalarData("S")->at(5), 1);
    EXPECT_EQ(manager().volumeLabelmapScalarData("S")->at(6), 2);
}
