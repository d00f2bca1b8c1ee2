// Labelmap storage of the segmentation state manager: stack label images, the label
// volume, the reference table and the data-modified event.

#include "tests/render/tools/segmentation/SegmentationTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace segtest;

using LabelmapStorageTest = SegmentationStateTest;

TEST_F(LabelmapStorageTest, StackImagesKeepTheirFirstLabelsWhenResized)
{
    // Segmentation S is not stored yet, so even valid sizes are refused.
    EXPECT_FALSE(manager().ensureStackLabelmapImage("S", "lm-1", 2, 3)) << "not stored";
    // A segmentation with no labelmap part at all.
    seg::Segmentation bare;
    bare.segmentationId = "S";
    ASSERT_TRUE(manager().addSegmentation(bare, true));
    // There is no stack part until a stack image is made.
    EXPECT_EQ(manager().stackLabelmapData("S"), nullptr);
    EXPECT_TRUE(manager().getLabelmapImageIds("S").isEmpty());

    struct Refusal {
        const char* name;
        QString id;
        int rows, columns;
    };
    // Zero rows, negative columns and an empty labelmap id are each refused.
    for (const Refusal& r : {Refusal{"no rows", "lm-1", 0, 3}, Refusal{"negative columns", "lm-1", 2, -1},
                             Refusal{"empty id", QString(), 2, 3}}) {
        EXPECT_FALSE(manager().ensureStackLabelmapImage("S", r.id, r.rows, r.columns)) << r.name;
    }
    EXPECT_EQ(manager().stackLabelmapData("S"), nullptr) << "refusals create nothing";

    // 2 rows x 3 columns make 6 zeros.
    ASSERT_TRUE(manager().ensureStackLabelmapImage("S", "lm-1", 2, 3));
    QList<int>* labels = manager().mutableStackLabelmapScalarData("S", "lm-1");
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(*labels, QList<int>(6, 0));
    (*labels)[1 * 3 + 2] = 4; // row 1, column 2

    // The stack's size changes to 4 x 5, but lm-1 keeps its 6 values; the 4 written at row 1,
    // column 2 stays at index 5.
    ASSERT_TRUE(manager().ensureStackLabelmapImage("S", "lm-1", 4, 5));
    const seg::StackLabelmapData* stack = manager().stackLabelmapData("S");
    EXPECT_EQ(stack->rows, 4);
    EXPECT_EQ(stack->columns, 5);
    EXPECT_EQ(manager().stackLabelmapScalarData("S", "lm-1")->size(), 6) << "labels kept as they were";
    EXPECT_EQ(manager().stackLabelmapScalarData("S", "lm-1")->at(5), 4);
    // An image made after the resize takes the new size: 4 * 5 = 20.
    ASSERT_TRUE(manager().ensureStackLabelmapImage("S", "lm-2", 4, 5));
    EXPECT_EQ(manager().stackLabelmapScalarData("S", "lm-2")->size(), 20);
    // Image ids are listed in the order the images were made.
    EXPECT_EQ(manager().getLabelmapImageIds("S"), (QList<QString>{"lm-1", "lm-2"}));
    // An unknown image or segmentation gives null.
    EXPECT_EQ(manager().stackLabelmapScalarData("S", "lm-3"), nullptr);
    EXPECT_EQ(manager().mutableStackLabelmapScalarData("T", "lm-1"), nullptr);
}

TEST_F(LabelmapStorageTest, VolumeLabelsStayForTheSameDimensionsOnly)
{
    addLabelmap("S");
    // Refused here: an empty volume id, a zero dimension, and an unknown segmentation.
    EXPECT_FALSE(manager().ensureVolumeLabelmap("S", QString(), "vol", {3, 2, 4}));
    EXPECT_FALSE(manager().ensureVolumeLabelmap("S", "S", "vol", {3, 0, 4}));
    EXPECT_FALSE(manager().ensureVolumeLabelmap("missing", "S", "vol", {3, 2, 4}));
    EXPECT_EQ(manager().volumeLabelmapData("S"), nullptr);

    // 3 * 2 * 4 = 24 zero labels.
    ASSERT_TRUE(manager().ensureVolumeLabelmap("S", "S", "vol", {3, 2, 4}));
    const seg::VolumeLabelmapData* volume = manager().volumeLabelmapData("S");
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->volumeId, "S");
    EXPECT_EQ(volume->referencedVolumeId, "vol");
    EXPECT_EQ(volume->scalarData, QList<int>(24, 0));
    // Voxel (i, j, k) at i + x * (j + y * k).
    (*manager().mutableVolumeLabelmapScalarData("S"))[2 + 3 * (1 + 2 * 3)] = 7;

    // The 7 written at (2, 1, 3) sits at 2 + 3 * (1 + 2 * 3) = 23; the same dimensions keep it,
    // and only the referenced volume changes.
    ASSERT_TRUE(manager().ensureVolumeLabelmap("S", "S", "other-vol", {3, 2, 4}));
    EXPECT_EQ(manager().volumeLabelmapScalarData("S")->at(23), 7) << "same dimensions keep the labels";
    EXPECT_EQ(manager().volumeLabelmapData("S")->referencedVolumeId, "other-vol");

    // 2 x 3 x 4 is also 24 voxels, but different dimensions reset every label.
    ASSERT_TRUE(manager().ensureVolumeLabelmap("S", "S", "other-vol", {2, 3, 4}));
    EXPECT_EQ(*manager().volumeLabelmapScalarData("S"), QList<int>(24, 0)) << "same count, other dimensions";
    EXPECT_EQ(manager().volumeLabelmapData("S")->dimensions, (std::array<int, 3>{2, 3, 4}));
}

TEST_F(LabelmapStorageTest, OversizedVolumesAreRefusedBeforeAllocating)
{
    addLabelmap("S");
    ASSERT_TRUE(manager().ensureVolumeLabelmap("S", "S", "vol", {2, 2, 2}));
    (*manager().mutableVolumeLabelmapScalarData("S"))[3] = 1;
    // int's maximum, so the product of the three dimensions cannot fit in 32 bits.
    const int big = std::numeric_limits<int>::max();
    struct Case {
        const char* name;
        std::array<int, 3> dimensions;
    };
    // 32-bit products of these wrap to small or negative counts.
    for (const Case& c : {Case{"wraps to 0 in 32 bits", {65536, 65536, 1}}, Case{"overflows 64 bits", {big, big, big}},
                          Case{"just above the limit", {1024, 1024, 1025}}}) {
        // Each refusal leaves the earlier 2 x 2 x 2 labels and their dimensions as they were.
        EXPECT_FALSE(manager().ensureVolumeLabelmap("S", "S", "vol", c.dimensions)) << c.name;
        EXPECT_EQ(manager().volumeLabelmapData("S")->dimensions, (std::array<int, 3>{2, 2, 2})) << c.name;
        EXPECT_EQ(manager().volumeLabelmapScalarData("S")->at(3), 1) << c.name << ": painted labels kept";
    }
    // big * big * 2 fits in 64 bits and is computed exactly.
    EXPECT_EQ(seg::labelmapVoxelCount({big, big, 2}), qint64(big) * big * 2);
    // A product beyond 64 bits saturates at the qint64 maximum.
    EXPECT_EQ(seg::labelmapVoxelCount({big, big, big}), std::numeric_limits<qint64>::max());
    // A negative dimension counts as zero voxels.
    EXPECT_EQ(seg::labelmapVoxelCount({4, -1, 4}), 0);

    // A refused first labelmap leaves only an empty volume part.
    addLabelmap("T");
    // An oversized stack image is refused as well.
    EXPECT_FALSE(manager().ensureStackLabelmapImage("T", "lm", 65536, 65536));
    EXPECT_FALSE(manager().ensureVolumeLabelmap("T", "T", "vol", {65536, 65536, 1}));
    // The labelmap's volume part exists but holds no labels.
    ASSERT_NE(manager().volumeLabelmapData("T"), nullptr);
    EXPECT_TRUE(manager().volumeLabelmapScalarData("T")->isEmpty());
}

TEST_F(LabelmapStorageTest, ReplacedLabelsLeaveSharedHoldersIntact)
{
    addLabelmap("S");
    ASSERT_TRUE(manager().ensureVolumeLabelmap("S", "S", "vol", {2, 2, 2}));
    // A shared handle to the stored list itself.
    std::shared_ptr<QList<int>> storage = manager().volumeLabelmapScalarStorage("S");
    ASSERT_EQ(storage.get(), manager().mutableVolumeLabelmapScalarData("S"));
    (*storage)[0] = 3;
    EXPECT_EQ(manager().volumeLabelmapScalarData("S")->at(0), 3) << "one list, written in place";

    // New dimensions, a whole update and removal each leave the holder's labels alive and whole.
    ASSERT_TRUE(manager().ensureVolumeLabelmap("S", "S", "vol", {2, 2, 3}));
    EXPECT_NE(manager().volumeLabelmapScalarStorage("S"), storage);
    EXPECT_EQ(storage->size(), 8);
    EXPECT_EQ(storage->at(0), 3);
    std::shared_ptr<QList<int>> second = manager().volumeLabelmapScalarStorage("S");
    // After removal, the second handle still holds its 2 * 2 * 3 = 12 values, while the manager
    // has none.
    ASSERT_TRUE(manager().removeSegmentation("S", true));
    EXPECT_EQ(second->size(), 12);
    EXPECT_EQ(manager().volumeLabelmapScalarStorage("S"), nullptr);
}

TEST_F(LabelmapStorageTest, ReferencesListEachLabelmapImageOnce)
{
    // A repeated pair is stored once; an empty labelmap id or an empty segmentation id adds
    // nothing.
    manager().setLabelmapImageIdReference("S", "img", "lm-1");
    manager().setLabelmapImageIdReference("S", "img", "lm-1");
    manager().setLabelmapImageIdReference("S", "img", "lm-2");
    manager().setLabelmapImageIdReference("S", "img", QString());
    manager().setLabelmapImageIdReference(QString(), "img", "lm-3");
    EXPECT_EQ(manager().getLabelmapImageIdsForImageId("S", "img"), (QList<QString>{"lm-1", "lm-2"}));
    // The key joins the segmentation id and the image id with "|".
    EXPECT_EQ(seg::SegmentationStateManager::labelmapReferenceKey("S", "img"), "S|img");
    // Only the "S|img" key exists, because the call with an empty segmentation id added none.
    EXPECT_EQ(manager().state().labelmapImageIdReferences.size(), 1);
    EXPECT_TRUE(manager().getLabelmapImageIdsForImageId("S", "IMG").isEmpty()) << "case-sensitive";
}

TEST_F(LabelmapStorageTest, DataModifiedIsRaisedForStoredSegmentationsOnly)
{
    // The log records the events raised while it exists.
    SegmentationEventLog log;
    // S is not stored yet, so no event is raised.
    manager().triggerSegmentationDataModified("S", {1}, 2);
    EXPECT_TRUE(log.take().isEmpty());
    addLabelmap("S");
    manager().triggerSegmentationDataModified("S", {4, 5}, 2);
    manager().triggerSegmentationDataModified("S", {}, std::nullopt);
    // Each entry reads "data:id:slices:index", with "-" when no segment index is given.
    EXPECT_EQ(log.take(), (QStringList{"data:S:4,5:2", "data:S::-"}));
}
