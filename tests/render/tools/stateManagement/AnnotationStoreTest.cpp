// The annotation store: filing per group key and tool, the free functions with their events,
// locking, selection, visibility and parent/child links.

#include "render/tools/stateManagement/AnnotationHierarchy.h"
#include "render/tools/stateManagement/AnnotationEventTriggers.h"
#include "tests/render/tools/ToolTestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tooltest;
namespace sm = render::tools::stateManagement;

namespace {

// A frame-of-reference UID given to most annotations below; the store falls back to it when the
// group key is empty.
const QString kFrame = QStringLiteral("1.2.826.0.1.3680043.8.498.77");

// Each TEST_F gets its own state and event log, built before the test body and destroyed after it;
// events.entries holds the lines the store raised.
class AnnotationStore : public ::testing::Test {
protected:
    FreshAnnotationState state;
    AnnotationEventLog events;
};

} // namespace

TEST(AnnotationStoreClass, FilesPerGroupAndToolAndDropsEmptyKeys)
{
    // A store built directly rather than through the global manager; getGroupKey returns the key
    // unchanged, as checked next.
    sm::FrameOfReferenceSpecificAnnotationManager store(QStringLiteral("DEFAULT"));
    EXPECT_EQ(store.uid(), QStringLiteral("DEFAULT"));
    EXPECT_EQ(store.getGroupKey(QStringLiteral("k")), QStringLiteral("k"));
    auto length = makeAnnotation(QStringLiteral("Length"), kFrame);
    length->annotationUID = QStringLiteral("a");
    auto angle = makeAnnotation(QStringLiteral("Angle"), kFrame);
    angle->annotationUID = QStringLiteral("b");
    // other has no frame of reference, so it can only be filed under an explicit key such as
    // imageId:x.
    auto other = makeAnnotation(QStringLiteral("Length"), QString());
    other->annotationUID = QStringLiteral("c");

    EXPECT_TRUE(store.addAnnotation(length, QString())) << "an empty key files under the frame of reference";
    EXPECT_TRUE(store.addAnnotation(angle, kFrame));
    EXPECT_TRUE(store.addAnnotation(other, QStringLiteral("imageId:x")));
    // Refused: a null record, then a record with no tool name, then a record with neither a key
    // nor a frame of reference to fall back on.
    EXPECT_FALSE(store.addAnnotation(nullptr, kFrame));
    EXPECT_FALSE(store.addAnnotation(makeAnnotation(QString(), kFrame), kFrame));
    EXPECT_FALSE(store.addAnnotation(makeAnnotation(QStringLiteral("Length"), QString()), QString()));

    EXPECT_EQ(store.getAnnotations(kFrame, QStringLiteral("Length")), sm::AnnotationList{length});
    // An empty tool name asks for every tool under the key, which here gives Length and Angle, two
    // records.
    EXPECT_EQ(store.getAnnotations(kFrame, QString()).size(), 2);
    EXPECT_TRUE(store.getAnnotations(QStringLiteral("absent"), QString()).isEmpty());
    EXPECT_TRUE(store.getAnnotations(kFrame, QStringLiteral("Bidirectional")).isEmpty());
    EXPECT_EQ(store.getNumberOfAnnotations(kFrame, QString()), 2);
    EXPECT_EQ(store.getAllAnnotations().size(), 3);
    EXPECT_EQ(store.getAnnotation(QStringLiteral("c")), other);
    EXPECT_EQ(store.getAnnotation(QString()), nullptr);

    // The same record twice: listed twice, and one removal removes only the first entry.
    EXPECT_TRUE(store.addAnnotation(length, kFrame));
    // Adding does not check for a record already stored, so the same pointer now appears twice.
    EXPECT_EQ(store.getAllAnnotations().count(length), 2);
    store.removeAnnotation(QStringLiteral("a"));
    // After one removal the second entry of the same record is still found under its UID.
    EXPECT_EQ(store.getAnnotation(QStringLiteral("a")), length);
    store.removeAnnotation(QStringLiteral("a"));
    EXPECT_EQ(store.getAnnotation(QStringLiteral("a")), nullptr);
    EXPECT_EQ(store.getAnnotations(kFrame, QString()), sm::AnnotationList{angle}) << "the empty tool key is gone";

    // removeAnnotations returns the records it took out, here only angle.
    const sm::AnnotationList removed = store.removeAnnotations(kFrame, QStringLiteral("Angle"));
    EXPECT_EQ(removed, sm::AnnotationList{angle});
    EXPECT_TRUE(store.getAnnotations(kFrame, QString()).isEmpty());
    // Only other remains, filed under imageId:x, so removing everything returns just that record.
    EXPECT_EQ(store.removeAllAnnotations(), sm::AnnotationList{other});
    EXPECT_TRUE(store.getAllAnnotations().isEmpty());
}

TEST_F(AnnotationStore, AddAssignsAUidAndRaisesAdded)
{
    auto annotation = makeAnnotation(QStringLiteral("Length"), kFrame, {{1, 2, 3}});
    // The free function works on the global manager; an empty group key falls back to the
    // annotation's frame of reference, as the lookup by kFrame below shows.
    const QString uid = sm::addAnnotation(annotation, QString());
    // The generated UID must be lowercase hex in 8-4-4-4-12 groups, with no braces.
    static const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    EXPECT_TRUE(uuid.match(uid).hasMatch()) << uid.toStdString();
    EXPECT_EQ(annotation->annotationUID, uid);
    EXPECT_EQ(sm::getAnnotation(uid), annotation);
    // The free getAnnotations takes the tool name first and the group key second, the reverse of
    // the store method.
    EXPECT_EQ(sm::getAnnotations(QStringLiteral("Length"), kFrame), sm::AnnotationList{annotation});
    EXPECT_EQ(sm::getNumberOfAnnotations(QString(), kFrame), 1);
    EXPECT_EQ(events.entries, QStringList{QStringLiteral("added:") + uid});

    auto named = makeAnnotation(QStringLiteral("Angle"), kFrame);
    named->annotationUID = QStringLiteral("kept-uid");
    // A UID already set on the record is kept and returned unchanged.
    EXPECT_EQ(sm::addAnnotation(named, QStringLiteral("imageId:wadouri:x")), QStringLiteral("kept-uid"));
    EXPECT_EQ(sm::getAnnotations(QStringLiteral("Angle"), QStringLiteral("imageId:wadouri:x")).size(), 1);
    // A second record without a UID gets a new one, different from the first.
    EXPECT_NE(sm::addAnnotation(makeAnnotation(QStringLiteral("Length"), kFrame), QString()), uid);
}

// An annotation that cannot be filed is neither announced nor given a UID.
TEST_F(AnnotationStore, UnstorableAnnotationIsNotAnnounced)
{
    EXPECT_TRUE(sm::addAnnotation(nullptr, kFrame).isEmpty());
    auto noTool = makeAnnotation(QString(), kFrame);
    EXPECT_TRUE(sm::addAnnotation(noTool, kFrame).isEmpty());
    auto noKey = makeAnnotation(QStringLiteral("Length"), QString());
    // noKey has neither a group key nor a frame of reference, so it cannot be filed.
    EXPECT_TRUE(sm::addAnnotation(noKey, QString()).isEmpty());
    EXPECT_TRUE(noKey->annotationUID.isEmpty());
    EXPECT_TRUE(events.entries.isEmpty());
    EXPECT_TRUE(sm::getAllAnnotations().isEmpty());
}

TEST_F(AnnotationStore, RemovalRaisesRemovedAndEmptiesTheKeys)
{
    auto first = makeAnnotation(QStringLiteral("Length"), kFrame);
    auto second = makeAnnotation(QStringLiteral("Length"), kFrame);
    auto third = makeAnnotation(QStringLiteral("Angle"), QString());
    // third has no frame of reference but does reference an image, and it is filed under the image
    // key passed in explicitly.
    third->metadata.referencedImageId = QStringLiteral("wadouri:file:///a.dcm?frame=1");
    const QString firstUid = sm::addAnnotation(first, QString());
    const QString secondUid = sm::addAnnotation(second, QString());
    const QString thirdUid = sm::addAnnotation(third, QStringLiteral("imageId:wadouri:file:///a.dcm?frame=1"));
    // Drops the three added lines, so only removal events are compared below.
    events.entries.clear();

    // An empty or unknown UID removes nothing and raises no event.
    sm::removeAnnotation(QString());
    sm::removeAnnotation(QStringLiteral("no-such-uid"));
    EXPECT_TRUE(events.entries.isEmpty());

    sm::removeAnnotation(firstUid);
    EXPECT_EQ(events.entries, QStringList{QStringLiteral("removed:") + firstUid});
    EXPECT_EQ(sm::getAnnotation(firstUid), nullptr);

    events.entries.clear();
    // Only second is left under Length on kFrame; removing by tool and key raises one removed
    // event for each record taken out.
    sm::removeAnnotations(QStringLiteral("Length"), kFrame);
    EXPECT_EQ(events.entries, QStringList{QStringLiteral("removed:") + secondUid});
    EXPECT_TRUE(sm::getAnnotations(QString(), kFrame).isEmpty());

    events.entries.clear();
    sm::removeAllAnnotations();
    // third was filed under the image key, so removeAllAnnotations reaches image keys as well as
    // frames of reference.
    EXPECT_EQ(events.entries, QStringList{QStringLiteral("removed:") + thirdUid});
    EXPECT_TRUE(sm::getAllAnnotations().isEmpty());
}

// Removing an annotation takes its UID out of the locked, selected and hidden sets, so no
// later selection event lists it; a duplicate entry left in the store keeps its state.
TEST_F(AnnotationStore, RemovedAnnotationsLeaveTheUidSets)
{
    auto gone = makeAnnotation(QStringLiteral("Length"), kFrame);
    auto kept = makeAnnotation(QStringLiteral("Length"), kFrame);
    auto twice = makeAnnotation(QStringLiteral("Angle"), kFrame);
    const QString goneUid = sm::addAnnotation(gone, QString());
    const QString keptUid = sm::addAnnotation(kept, QString());
    const QString twiceUid = sm::addAnnotation(twice, QString());
    // twice is filed a second time and keeps its UID, so both entries share twiceUid.
    sm::addAnnotation(twice, QString());
    for (const QString& uid : {goneUid, twiceUid}) {
        sm::setAnnotationLocked(uid, true);
        sm::setAnnotationVisibility(uid, false);
    }
    // The third argument keeps the earlier selection, so goneUid and twiceUid end up selected
    // together.
    sm::setAnnotationSelected(goneUid, true, true);
    sm::setAnnotationSelected(twiceUid, true, true);
    events.entries.clear();

    sm::removeAnnotation(goneUid);
    EXPECT_FALSE(sm::isAnnotationSelected(goneUid));
    EXPECT_FALSE(sm::isAnnotationLocked(goneUid));
    // After removal goneUid is not in the hidden set, so the check reports it as visible.
    EXPECT_TRUE(sm::checkAndSetAnnotationVisibility(goneUid));
    EXPECT_FALSE(gone->isSelected);
    EXPECT_FALSE(gone->isLocked);
    // Only twiceUid is still selected.
    EXPECT_EQ(sm::getAnnotationsSelectedCount(), 1);

    sm::removeAnnotation(twiceUid);
    EXPECT_TRUE(sm::isAnnotationLocked(twiceUid)) << "one entry of it is still stored";
    EXPECT_TRUE(sm::isAnnotationSelected(twiceUid));

    sm::setAnnotationSelected(keptUid, true, true);
    QStringList expectedUids{keptUid, twiceUid};
    expectedUids.sort();
    // The selection event lists the selected UIDs sorted and joined by commas, so the expected
    // list is sorted the same way.
    EXPECT_EQ(events.entries.last(), QStringLiteral("selection:") + expectedUids.join(QLatin1Char(',')));

    sm::removeAllAnnotations();
    // Removing everything also removes the last entry of twice, and with it the selection and lock
    // of its UID.
    EXPECT_EQ(sm::getAnnotationsSelectedCount(), 0);
    EXPECT_EQ(sm::getAnnotationsLockedCount(), 0);
}

TEST_F(AnnotationStore, SelectionEvents)
{
    auto a = makeAnnotation(QStringLiteral("Length"), kFrame);
    auto b = makeAnnotation(QStringLiteral("Angle"), kFrame);
    const QString aUid = sm::addAnnotation(a, QString());
    const QString bUid = sm::addAnnotation(b, QString());
    events.entries.clear();

    // An empty UID with the keep flag false clears the selection.
    sm::setAnnotationSelected(QString(), true, false);
    EXPECT_TRUE(events.entries.isEmpty()) << "clearing an empty selection raises nothing";

    // With the default arguments, a is selected alone.
    sm::setAnnotationSelected(aUid);
    EXPECT_TRUE(a->isSelected);
    sm::setAnnotationSelected(aUid);
    sm::setAnnotationSelected(aUid, true, true);
    // Adding b while keeping a raises one event that lists both UIDs.
    sm::setAnnotationSelected(bUid, true, true);
    // Only selected UIDs whose record has the tool name Angle are returned.
    EXPECT_EQ(sm::getAnnotationsSelectedByToolName(QStringLiteral("Angle")), QList<QString>{bUid});
    QStringList both{aUid, bUid};
    both.sort();
    const QStringList expected{QStringLiteral("selection:") + aUid, QStringLiteral("selection:") + aUid,
                               QStringLiteral("selection:") + both.join(QLatin1Char(','))};
    EXPECT_EQ(events.entries, expected) << "reselecting alone raises again; keeping others raises nothing";

    events.entries.clear();
    // Deselecting a leaves b selected and raises an event that lists b alone.
    sm::setAnnotationSelected(aUid, false);
    EXPECT_FALSE(a->isSelected);
    // Deselecting a UID that is not selected raises nothing; the clearing call next raises an
    // event with an empty list, which logs as "selection:" with nothing after it.
    sm::deselectAnnotation(QStringLiteral("not-selected"));
    sm::setAnnotationSelected(QString(), true, false);
    EXPECT_EQ(events.entries, (QStringList{QStringLiteral("selection:") + bUid, QStringLiteral("selection:")}));
    EXPECT_FALSE(b->isSelected);

    // A UID without record can be selected while keeping others.
    events.entries.clear();
    sm::setAnnotationSelected(QStringLiteral("no-record"), true, true);
    EXPECT_TRUE(sm::isAnnotationSelected(QStringLiteral("no-record")));
    // no-record has no stored record and therefore no tool, so no tool name returns it.
    EXPECT_TRUE(sm::getAnnotationsSelectedByToolName(QStringLiteral("Length")).isEmpty());
    EXPECT_EQ(events.entries, QStringList{QStringLiteral("selection:no-record")});
    sm::setAnnotationSelected(QString(), true, true);
    // deselectAnnotation without a UID clears the whole selection, so the last line holds an empty
    // list.
    sm::deselectAnnotation();
    EXPECT_EQ(events.entries.last(), QStringLiteral("selection:"));
    EXPECT_EQ(sm::getAnnotationsSelectedCount(), 0);
}

TEST_F(AnnotationStore, LockingAndVisibility)
{
    auto a = makeAnnotation(QStringLiteral("Length"), kFrame);
    const QString uid = sm::addAnnotation(a, QString());
    sm::setAnnotationSelected(uid);
    events.entries.clear();

    sm::setAnnotationLocked(uid, true);
    // An empty UID is ignored, as the locked list below holds only uid.
    sm::setAnnotationLocked(QString(), true);
    EXPECT_TRUE(a->isLocked);
    EXPECT_EQ(sm::getAnnotationsLocked(), QList<QString>{uid});
    // The record's flag is cleared by hand; checkAndSetAnnotationLocked still finds uid in the
    // locked set, returns true and sets the flag again.
    a->isLocked = false;
    EXPECT_TRUE(sm::checkAndSetAnnotationLocked(uid));
    EXPECT_TRUE(a->isLocked);
    // A UID without a record can still be locked, which makes the count two.
    sm::setAnnotationLocked(QStringLiteral("ghost"), true);
    EXPECT_EQ(sm::getAnnotationsLockedCount(), 2);
    sm::unlockAllAnnotations();
    EXPECT_FALSE(a->isLocked);
    EXPECT_EQ(sm::getAnnotationsLockedCount(), 0);

    // Hiding a selected annotation deselects it (the only event here).
    sm::setAnnotationVisibility(uid, false);
    EXPECT_FALSE(a->isVisible);
    EXPECT_FALSE(sm::isAnnotationVisible(uid));
    EXPECT_FALSE(sm::isAnnotationSelected(uid));
    EXPECT_EQ(events.entries, QStringList{QStringLiteral("selection:")});
    // showAllAnnotations sets the record's flag back and empties the hidden set for its UID.
    sm::showAllAnnotations();
    EXPECT_TRUE(a->isVisible);
    EXPECT_TRUE(sm::isAnnotationVisible(uid));

    // isAnnotationVisible is false for a UID with no record, while checkAndSetAnnotationVisibility
    // is true, because that UID is not in the hidden set.
    EXPECT_FALSE(sm::isAnnotationVisible(QStringLiteral("ghost")));
    EXPECT_TRUE(sm::checkAndSetAnnotationVisibility(QStringLiteral("ghost")));
    sm::setAnnotationVisibility(QStringLiteral("ghost"), false);
    EXPECT_FALSE(sm::checkAndSetAnnotationVisibility(QStringLiteral("ghost")));
    sm::setAnnotationVisibility(QStringLiteral("ghost"), true);
    // Visibility changes on ghost raise nothing; the one event is the deselection caused by hiding
    // uid.
    EXPECT_EQ(events.entries.size(), 1);
}

TEST_F(AnnotationStore, ParentsChildrenAndInvalidation)
{
    auto root = makeAnnotation(QStringLiteral("Length"), kFrame);
    auto middle = makeAnnotation(QStringLiteral("Length"), kFrame);
    auto leaf = makeAnnotation(QStringLiteral("Length"), kFrame);
    auto otherParent = makeAnnotation(QStringLiteral("Length"), kFrame);
    for (const auto& a : {root, middle, leaf, otherParent}) sm::addAnnotation(a, QString());

    sm::addChildAnnotation(root, middle);
    sm::addChildAnnotation(middle, leaf);
    // Linking the same child a second time keeps a single child entry.
    sm::addChildAnnotation(root, middle);
    EXPECT_EQ(root->childAnnotationUIDs, QList<QString>{middle->annotationUID});
    EXPECT_EQ(sm::getParentAnnotation(leaf), middle);
    EXPECT_EQ(sm::getChildAnnotations(root), sm::AnnotationList{middle});

    // Invalidation walks up from leaf through each ancestor, so middle and root are marked;
    // otherParent is not an ancestor and stays valid.
    sm::invalidateAnnotation(leaf);
    EXPECT_TRUE(leaf->invalidated && middle->invalidated && root->invalidated);
    EXPECT_FALSE(otherParent->invalidated);

    // Re-parenting removes the child from its former parent.
    sm::addChildAnnotation(otherParent, leaf);
    EXPECT_TRUE(middle->childAnnotationUIDs.isEmpty());
    EXPECT_EQ(leaf->parentAnnotationUID, otherParent->annotationUID);

    // A missing parent ends the walk; missing children are skipped.
    middle->invalidated = false;
    root->invalidated = false;
    middle->parentAnnotationUID = QStringLiteral("gone");
    middle->childAnnotationUIDs = {QStringLiteral("gone"), leaf->annotationUID};
    sm::invalidateAnnotation(middle);
    EXPECT_TRUE(middle->invalidated);
    EXPECT_FALSE(root->invalidated);
    // The child UID with no record is skipped, and only leaf resolves.
    EXPECT_EQ(sm::getChildAnnotations(middle), sm::AnnotationList{leaf});

    // Clears both sides of the link: leaf's parent UID and the entry in otherParent's child list.
    sm::clearParentAnnotation(leaf);
    EXPECT_TRUE(leaf->parentAnnotationUID.isEmpty());
    EXPECT_TRUE(otherParent->childAnnotationUIDs.isEmpty());
    // A null record is ignored.
    sm::clearParentAnnotation(nullptr);
    EXPECT_EQ(sm::getParentAnnotation(leaf), nullptr);
}

// A link that would make an annotation its own ancestor is refused, so invalidation (which
// walks the ancestors) always ends.
TEST_F(AnnotationStore, ParentLoopsAreRefused)
{
    auto a = makeAnnotation(QStringLiteral("Length"), kFrame);
    auto b = makeAnnotation(QStringLiteral("Length"), kFrame);
    sm::addAnnotation(a, QString());
    sm::addAnnotation(b, QString());
    // A self-link is refused and leaves both the parent UID and the child list empty.
    sm::addChildAnnotation(a, a);
    EXPECT_TRUE(a->parentAnnotationUID.isEmpty());
    EXPECT_TRUE(a->childAnnotationUIDs.isEmpty());
    sm::addChildAnnotation(a, b);
    // a is already b's parent, so making b the parent of a would form a loop, and the link is
    // refused.
    sm::addChildAnnotation(b, a);
    EXPECT_TRUE(a->parentAnnotationUID.isEmpty());
    EXPECT_EQ(b->parentAnnotationUID, a->annotationUID);

    // Links written by hand into a loop still end the walk.
    a->parentAnnotationUID = b->annotationUID;
    sm::invalidateAnnotation(b);
    // With a's parent set by hand to b, the walk from b goes to a and then meets b again; both are
    // marked and the call returns.
    EXPECT_TRUE(a->invalidated && b->invalidated);
}

TEST_F(AnnotationStore, ManagerSwapAndReset)
{
    const sm::AnnotationManagerPtr mine = sm::getAnnotationManager();
    // A null manager is ignored, and the current one stays installed.
    sm::setAnnotationManager(nullptr);
    EXPECT_EQ(sm::getAnnotationManager(), mine);

    // The reset installs a new store with uid DEFAULT.
    sm::resetAnnotationManager();
    const sm::AnnotationManagerPtr reset = sm::getAnnotationManager();
    EXPECT_NE(reset, mine);
    EXPECT_EQ(reset->uid(), QStringLiteral("DEFAULT"));
    auto a = makeAnnotation(QStringLiteral("Length"), kFrame);
    const QString uid = sm::addAnnotation(a, QString());
    // Swapping back to mine hides uid, which lives only in the reset store.
    sm::setAnnotationManager(mine);
    EXPECT_EQ(sm::getAnnotation(uid), nullptr);
    // A second reset brings back the store from the first reset rather than a new one, so a's
    // record is found again.
    sm::resetAnnotationManager();
    EXPECT_EQ(sm::getAnnotationManager(), reset) << "the same store as the first reset";
    EXPECT_EQ(sm::getAnnotation(uid), a);
    // Removes a and reinstalls the original manager, so the test leaves the state as it found it.
    sm::removeAnnotation(uid);
    sm::setAnnotationManager(mine);
}

// The order in which a drawing and a later edit are announced, as the tools and the mouse
// dispatch drive the store: Added, SelectionChanged, Modified per step, Completed.
TEST_F(AnnotationStore, DrawingAndEditingSequences)
{
    // Two handles at the origin; the loop moves the second handle one unit along x on each step.
    auto a = makeAnnotation(QStringLiteral("Length"), kFrame, {{0, 0, 0}, {0, 0, 0}});
    const QString uid = sm::addAnnotation(a, kFrame);
    sm::setAnnotationSelected(uid, true, false);
    for (int step = 1; step <= 2; ++step) {
        a->data.handles.points[1] = {double(step), 0, 0};
        // Each modified event logs as UID@viewport.
        sm::triggerAnnotationModified(a, QStringLiteral("stack-1-1"));
    }
    sm::triggerAnnotationCompleted(a, QStringLiteral("stack-1-1"));
    const QString at = uid + QStringLiteral("@stack-1-1");
    EXPECT_EQ(events.entries, (QStringList{QStringLiteral("added:") + uid, QStringLiteral("selection:") + uid,
                                           QStringLiteral("modified:") + at, QStringLiteral("modified:") + at,
                                           QStringLiteral("completed:") + at}));

    // Editing it later: pressing on it selects it alone again (another was selected meanwhile).
    auto other = makeAnnotation(QStringLiteral("Length"), kFrame);
    const QString otherUid = sm::addAnnotation(other, kFrame);
    // Selecting otherUid alone deselects uid.
    sm::setAnnotationSelected(otherUid);
    events.entries.clear();
    // Selecting uid alone replaces other in the selection and raises one event that lists uid
    // only.
    sm::setAnnotationSelected(uid);
    sm::triggerAnnotationModified(a, QStringLiteral("stack-1-2"));
    sm::triggerAnnotationCompleted(a, QStringLiteral("stack-1-2"));
    EXPECT_EQ(events.entries, (QStringList{QStringLiteral("selection:") + uid,
                                           QStringLiteral("modified:") + uid + QStringLiteral("@stack-1-2"),
                                           QStringLiteral("completed:") + uid + QStringLiteral("@stack-1-2")}));
    EXPECT_FALSE(other->isSelected);
}

TEST_F(AnnotationStore, TriggersCarryTheViewport)
{
    auto a = makeAnnotation(QStringLiteral("Length"), kFrame);
    a->annotationUID = QStringLiteral("u");
    sm::triggerAnnotationModified(a, QStringLiteral("stack-1-1"));
    sm::triggerAnnotationCompleted(a, QStringLiteral("stack-1-1"));
    // A null annotation raises no added event.
    sm::triggerAnnotationAdded(nullptr, QStringLiteral("stack-1-1"));
    // With an empty viewport, the removed line carries no @ part.
    sm::triggerAnnotationRemoved(a, QString());
    // The selection event carries only the list of UIDs.
    sm::triggerAnnotationSelectionChanged({QStringLiteral("u")});
    EXPECT_EQ(events.entries, (QStringList{"modified:u@stack-1-1", "completed:u@stack-1-1", "removed:u", "selection:u"}));
}
