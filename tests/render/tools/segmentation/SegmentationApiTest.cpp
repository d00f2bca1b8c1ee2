// The segmentation free functions: default colour table, segment colours, the choice of
// colour table for a new representation and the per-viewport helpers.

#include "render/tools/stateManagement/segmentation/SegmentationConfig.h"
#include "tests/render/tools/segmentation/SegmentationTestSupport.h"

#include <gtest/gtest.h>

using namespace segtest;
namespace config = seg::config;

using SegmentationApiTest = SegmentationStateTest;

// Table 0 has 256 entries. Entry 0 is transparent black, entries 1 to 6 are fixed colours divided
// by 256, and from 7 on the entries are generated and compared within 5e-7.
TEST(SegmentationColorTable, DefaultTableHasFixedAndGeneratedEntries)
{
    const seg::ColorLUT table = config::defaultColorLUT();
    ASSERT_EQ(table.size(), 256);
    EXPECT_EQ(table[0], (std::array<double, 4>{0, 0, 0, 0}));
    // 0.86328125 is 221 / 256; dividing by 255 would give a different value.
    EXPECT_DOUBLE_EQ(table[1][0], 0.86328125) << "n/256, not n/255";
    EXPECT_EQ(table[6], (std::array<double, 4>{204 / 256.0, 101 / 256.0, 157 / 256.0, 1}));
    struct Generated {
        int index;
        std::array<double, 4> rgba;
    };
    for (const Generated& g : {Generated{7, {0.469217, 0.9104, 0.4496, 1}}, Generated{8, {0.8824, 0.2776, 0.479826, 1}},
                               Generated{255, {0.4496, 0.637605, 0.9104, 1}}}) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(table[g.index][c], g.rgba[c], 5e-7) << g.index << "/" << c;
    }
    // Every entry after the first is opaque, with channels in [0, 1].
    for (const auto& entry : table.mid(1)) {
        EXPECT_EQ(entry[3], 1.0);
        for (int c = 0; c < 3; ++c) EXPECT_TRUE(entry[c] >= 0.0 && entry[c] <= 1.0);
    }
}

TEST_F(SegmentationApiTest, SegmentColoursAsHexadecimalText)
{
    EXPECT_EQ(config::ensureDefaultColorLUT(), 0);
    // Hex text scales each channel by 255 and rounds. Entry 1's red, 221 / 256, gives 220.1, so
    // DC; entry 6's red, 204 / 256, gives 203.2, so CB.
    const QStringList expected{"#000000", "#DC5454", "#4DE379", "#A546EA", "#BCB374",
                               "#6DB5C3", "#CB659C", "#78E873", "#E1477A"};
    for (int i = 0; i < expected.size(); ++i) EXPECT_EQ(config::getSegmentIndexColorHex(0, i), expected[i]) << i;
    // Index 256 is past the 256 entries, -1 is negative and table 3 does not exist; each gives no
    // value, as does a negative table.
    EXPECT_FALSE(config::getSegmentIndexColorHex(0, 256).has_value());
    EXPECT_FALSE(config::getSegmentIndexColorHex(0, -1).has_value());
    EXPECT_FALSE(config::getSegmentIndexColorHex(3, 1).has_value());
    EXPECT_FALSE(config::getSegmentIndexColor(-1, 1).has_value());
    // The unformatted colour keeps the n/256 value.
    EXPECT_EQ(config::getSegmentIndexColor(0, 2)->at(1), 228 / 256.0);
    // Channels are clamped, rounded half away from zero; alpha is ignored.
    EXPECT_EQ(config::colorToHex({-0.5, 2.0, 0.5, 0.0}), "#00FF80");
}

TEST_F(SegmentationApiTest, DefaultTableIsAddedOnlyToAnEmptyManager)
{
    // On an empty manager the default table is added at index 0. The second call finds it and adds
    // nothing, so the next index stays 1.
    EXPECT_EQ(config::ensureDefaultColorLUT(), 0);
    EXPECT_EQ(config::ensureDefaultColorLUT(), 0);
    EXPECT_EQ(manager().getNextColorLUTIndex(), 1);
    seg::state::destroy();
    // After destroy the state is empty, so this two-entry table takes index 0.
    EXPECT_EQ(seg::state::addColorLUT({{0, 0, 0, 0}, {1, 1, 1, 1}}), 0);
    EXPECT_EQ(config::ensureDefaultColorLUT(), 0) << "another table came first";
    // The two-entry table is left in place, not replaced by the default one.
    EXPECT_EQ(seg::state::getColorLUT(0)->size(), 2);
}

TEST_F(SegmentationApiTest, RepresentationsChooseTheirColourTable)
{
    addLabelmap("S");
    addLabelmap("T");
    // Index -1 asks for the default table, which is created at 0 and used.
    EXPECT_TRUE(seg::addLabelmapRepresentationToViewport("vp", "S", -1));
    EXPECT_EQ(manager().getNextColorLUTIndex(), 1) << "table 0 created";
    EXPECT_EQ(
        manager().getSegmentationRepresentation("vp", "S", SegmentationRepresentationType::Labelmap)->colorLUTIndex, 0);
    // An explicit index is stored as given and creates no table, even though table 5 does not
    // exist.
    EXPECT_TRUE(seg::addLabelmapRepresentationToViewport("vp", "T", 5));
    EXPECT_EQ(
        manager().getSegmentationRepresentation("vp", "T", SegmentationRepresentationType::Labelmap)->colorLUTIndex, 5);
    EXPECT_EQ(manager().getNextColorLUTIndex(), 1);

    seg::state::destroy();
    addLabelmap("S");
    seg::Segmentation bare = seg::helpers::createLabelmapSegmentation("B", "Bare");
    // With its contour data removed, the contour representation added below has to create it.
    bare.contour.reset();
    seg::addSegmentations({bare}, true);
    SegmentationEventLog log;
    EXPECT_TRUE(seg::addContourRepresentationToViewport("vp", "B", 0));
    // Type 1 in the event is the contour representation.
    EXPECT_EQ(log.take(), QStringList{"rep:vp:B:1"}) << "the link table is created silently";
    EXPECT_TRUE(manager().hasContourData("B"));
    EXPECT_EQ(manager().getNextColorLUTIndex(), 1);
    EXPECT_FALSE(seg::addContourRepresentationToViewport("vp", "missing", 0));

    // Only id, type and table index are taken from each entry, so the false visible flag is
    // ignored.
    seg::addSegmentationRepresentations(
        "vp2", {seg::SegmentationRepresentation{"S", SegmentationRepresentationType::Labelmap, false, false, 3, {}},
                seg::SegmentationRepresentation{"B", SegmentationRepresentationType::Contour, false, false, 4, {}}});
    const QList<seg::SegmentationRepresentation> list = seg::state::getViewportSegmentationRepresentations("vp2");
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(list[0].visible) << "only id, type and table are taken";
    EXPECT_EQ(list[1].colorLUTIndex, 4);
    // B is now shown in both vp and vp2.
    EXPECT_EQ(seg::state::getViewportIdsWithSegmentation("B").size(), 2);
}

TEST_F(SegmentationApiTest, ActiveSegmentAndLockingPerViewport)
{
    EXPECT_FALSE(seg::segmentIndex::getActiveSegmentIndexForViewport("vp").has_value());
    EXPECT_TRUE(seg::activeSegmentation::getActiveSegmentationId("vp").isEmpty());
    // Segment 1 of the created segmentation is its active one, which the viewport reports below.
    EXPECT_TRUE(seg::state::addSegmentation(seg::helpers::createLabelmapSegmentation("S", "Liver"), true));
    ASSERT_TRUE(seg::addLabelmapRepresentationToViewport("vp", "S", 0, true));
    EXPECT_EQ(seg::activeSegmentation::getActiveSegmentationId("vp"), "S");
    EXPECT_EQ(seg::segmentIndex::getActiveSegmentIndexForViewport("vp"), 1);
    // Segment 0 is accepted as the active index.
    EXPECT_TRUE(seg::segmentIndex::setActiveSegmentIndex("S", 0, true));
    EXPECT_EQ(seg::segmentIndex::getActiveSegmentIndexForViewport("vp"), 0);

    // The background segment is created locked.
    EXPECT_TRUE(seg::segmentLocking::isSegmentIndexLocked("S", 0));
    EXPECT_FALSE(seg::segmentLocking::isSegmentIndexLocked("S", 1));
    EXPECT_TRUE(seg::segmentLocking::setSegmentIndexLocked("S", 1, true, true));
    EXPECT_TRUE(seg::segmentLocking::isSegmentIndexLocked("S", 1));
    // An unknown segmentation reads as unlocked.
    EXPECT_FALSE(seg::segmentLocking::isSegmentIndexLocked("missing", 0));

    EXPECT_TRUE(seg::activeSegmentation::setActiveSegmentation("vp", "S"));
    // Removing the segmentation also clears the viewport's active segmentation.
    EXPECT_TRUE(seg::state::removeSegmentation("S", true));
    EXPECT_FALSE(seg::state::getSegmentation("S").has_value());
    EXPECT_TRUE(seg::state::getSegmentations().isEmpty());
    EXPECT_FALSE(seg::activeSegmentation::getActiveSegmentation("vp").has_value());
}
