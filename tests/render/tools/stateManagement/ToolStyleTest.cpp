// The layered style store and the state- and mode-refined lookup the tools use.

#include "render/tools/stateManagement/config/ToolStyle.h"

#include <gtest/gtest.h>

using namespace render::tools::stateManagement::config;
using render::tools::StyleSpecifier;
using render::tools::ToolMode;
using render::tools::ToolStyleConfig;

namespace {

// Restores the process-wide store's default layer after a test changes it.
class ToolStyleLayers : public ::testing::Test {
protected:
    // Snapshots the shared store's default layer before each test and writes it back afterwards,
    // since setDefaultToolStyles on toolStyle() replaces that layer for every later lookup in the
    // process.
    void SetUp() override { saved = toolStyle().getDefaultToolStyles(); }
    void TearDown() override { toolStyle().setDefaultToolStyles(saved); }

    // The pre-test default layer; StateAndModeSuffixes also builds its replacement layer from it
    // so every built-in entry stays in place.
    ToolStyleConfig saved;
};

} // namespace

TEST_F(ToolStyleLayers, BuiltinDefaults)
{
    // A freshly constructed store rather than toolStyle(), so the built-in values are read even if
    // an earlier test left the shared store changed.
    const ToolStyle fresh;
    const ToolStyleConfig defaults = fresh.getDefaultToolStyles();
    EXPECT_EQ(defaults.global.size(), 22);
    EXPECT_TRUE(defaults.perTool.isEmpty());
    // A specifier with every field empty matches no annotation, viewport or group layer, so each
    // lookup below can only be answered by the default layer.
    const StyleSpecifier none;
    const struct {
        const char* property;
        QVariant value;
    } cases[] = {
        {"color", QStringLiteral("rgb(255, 255, 0)")},
        {"colorSelected", QStringLiteral("rgb(0, 220, 0)")},
        {"textBoxColorSelected", QStringLiteral("rgb(0, 255, 0)")},
        {"colorLocked", QStringLiteral("rgb(209, 193, 90)")},
        {"textBoxFontSize", QStringLiteral("14px")},
        {"textBoxFontFamily", QStringLiteral("Helvetica Neue, Helvetica, Arial, sans-serif")},
        {"textBoxLinkLineDash", QStringLiteral("2,3")},
        {"handleRadius", QStringLiteral("6")},
        {"shadow", true},
        {"textBoxVisibility", true},
        {"lineDash", QStringLiteral("")},
    };
    // lineDash is expected as a valid empty string, which is distinct from the invalid QVariant
    // returned for a missing property.
    for (const auto& c : cases) {
        const QVariant value = fresh.getStyleProperty(QString::fromLatin1(c.property), none);
        EXPECT_TRUE(value.isValid()) << c.property;
        EXPECT_EQ(value, c.value) << c.property;
    }
    EXPECT_EQ(fresh.getStyleProperty(QStringLiteral("shadow"), none).typeId(), QMetaType::Bool);
    // A property no layer defines yields an invalid QVariant, not an empty value.
    EXPECT_FALSE(fresh.getStyleProperty(QStringLiteral("showHandlesAlways"), none).isValid());
}

TEST_F(ToolStyleLayers, StateAndModeSuffixes)
{
    // Only the tool name is set, so the state- and mode-aware free function reads the shared
    // store's default layer for the Length tool.
    const StyleSpecifier spec{QString(), QString(), QString(), QStringLiteral("Length")};
    // The Highlighted state gives a value different from plain color, so a state-suffixed entry
    // takes precedence over the base name.
    EXPECT_EQ(getStyleProperty(QStringLiteral("color"), spec, AnnotationStyleState::Highlighted, ToolMode::Active),
              QVariant(QStringLiteral("rgb(0, 255, 0)")));
    EXPECT_EQ(getStyleProperty(QStringLiteral("color"), spec, AnnotationStyleState::Default, ToolMode::Passive),
              QVariant(QStringLiteral("rgb(255, 255, 0)")));
    // A Selected lookup in Disabled mode still lands on the textBoxColorSelected value listed in
    // BuiltinDefaults; the mode adds no override here.
    EXPECT_EQ(getStyleProperty(QStringLiteral("textBoxColor"), spec, AnnotationStyleState::Selected, ToolMode::Disabled),
              QVariant(QStringLiteral("rgb(0, 255, 0)")));
    // Neither the Locked state nor the Active mode turns up a value for a property the defaults
    // lack.
    EXPECT_FALSE(
        getStyleProperty(QStringLiteral("showHandlesAlways"), spec, AnnotationStyleState::Locked, ToolMode::Active)
            .isValid());

    // The most specific name wins: "colorPassive" beats "color"; "colorHighlightedActive"
    // beats "colorHighlighted"; "colorActive" is never tried for a highlighted annotation.
    ToolStyleConfig layer = saved;
    layer.global.insert(QStringLiteral("colorPassive"), QStringLiteral("passive"));
    layer.global.insert(QStringLiteral("colorHighlightedActive"), QStringLiteral("highlighted-active"));
    layer.global.insert(QStringLiteral("colorActive"), QStringLiteral("active"));
    // Installs the edited layer as the shared default layer; the fixture's TearDown puts the
    // original back.
    toolStyle().setDefaultToolStyles(layer);
    EXPECT_EQ(getStyleProperty(QStringLiteral("color"), spec, AnnotationStyleState::Default, ToolMode::Passive),
              QVariant(QStringLiteral("passive")));
    EXPECT_EQ(getStyleProperty(QStringLiteral("color"), spec, AnnotationStyleState::Highlighted, ToolMode::Active),
              QVariant(QStringLiteral("highlighted-active")));
    // The layer adds no colorSelectedActive, and colorActive is not tried for a selected
    // annotation, so the built-in colorSelected wins.
    EXPECT_EQ(getStyleProperty(QStringLiteral("color"), spec, AnnotationStyleState::Selected, ToolMode::Active),
              QVariant(QStringLiteral("rgb(0, 220, 0)")));
    // With the Default state no state suffix applies, so the mode-suffixed colorActive is the most
    // specific name present.
    EXPECT_EQ(getStyleProperty(QStringLiteral("color"), spec, AnnotationStyleState::Default, ToolMode::Active),
              QVariant(QStringLiteral("active")));
}

TEST_F(ToolStyleLayers, LayersFromAnnotationToDefaults)
{
    // A local store, so the layers set below vanish with it and the shared store stays untouched.
    ToolStyle store;
    // Fields are, in order, the annotation UID, viewport id, tool group id and tool name, matching
    // the keys passed to setAnnotationStyles, setViewportToolStyles and setToolGroupToolStyles
    // below.
    const StyleSpecifier spec{QStringLiteral("uid-1"), QStringLiteral("stack-1-1"), QStringLiteral("default"),
                              QStringLiteral("Length")};

    ToolStyleConfig groupLayer;
    groupLayer.global.insert(QStringLiteral("lineWidth"), QStringLiteral("group"));
    store.setToolGroupToolStyles(QStringLiteral("default"), groupLayer);
    // With only a group layer, lineWidth comes from it rather than from the built-in default.
    EXPECT_EQ(store.getStyleProperty(QStringLiteral("lineWidth"), spec), QVariant(QStringLiteral("group")));

    // A viewport layer whose perTool table has the tool but not the property falls back to
    // that layer's global table before the group layer.
    ToolStyleConfig viewportLayer;
    viewportLayer.perTool[QStringLiteral("Length")].insert(QStringLiteral("color"), QStringLiteral("tool-color"));
    viewportLayer.global.insert(QStringLiteral("lineWidth"), QStringLiteral("viewport"));
    store.setViewportToolStyles(QStringLiteral("stack-1-1"), viewportLayer);
    // The viewport layer's global table now answers before the group layer.
    EXPECT_EQ(store.getStyleProperty(QStringLiteral("lineWidth"), spec), QVariant(QStringLiteral("viewport")));
    EXPECT_EQ(store.getStyleProperty(QStringLiteral("color"), spec), QVariant(QStringLiteral("tool-color")));
    StyleSpecifier otherTool = spec;
    otherTool.toolName = QStringLiteral("Angle");
    // For the Angle tool neither the viewport's perTool table nor any global table of the viewport
    // or group layers has color, so the built-in default answers.
    EXPECT_EQ(store.getStyleProperty(QStringLiteral("color"), otherTool), QVariant(QStringLiteral("rgb(255, 255, 0)")));

    // Annotation styles are one flat map per UID, with no global or perTool split.
    store.setAnnotationStyles(QStringLiteral("uid-1"), {{QStringLiteral("lineWidth"), QStringLiteral("annotation")}});
    EXPECT_EQ(store.getStyleProperty(QStringLiteral("lineWidth"), spec), QVariant(QStringLiteral("annotation")));
    StyleSpecifier skipAll;
    skipAll.toolName = QStringLiteral("Length");
    // With no annotation, viewport or group key all the store's layers are skipped and lineWidth
    // falls back to the built-in default of 1.
    EXPECT_EQ(store.getStyleProperty(QStringLiteral("lineWidth"), skipAll), QVariant(QStringLiteral("1")));

    // Empty keys change nothing; absent keys read back empty.
    store.setViewportToolStyles(QString(), groupLayer);
    store.setAnnotationStyles(QString(), {{QStringLiteral("x"), 1}});
    store.setToolGroupToolStyles(QString(), groupLayer);
    // Readers return an empty config for empty or unknown keys instead of failing.
    EXPECT_TRUE(store.getViewportToolStyles(QString()).global.isEmpty());
    EXPECT_TRUE(store.getAnnotationToolStyles(QStringLiteral("absent")).isEmpty());
    EXPECT_TRUE(store.getToolGroupToolStyles(QStringLiteral("absent")).global.isEmpty());
    // The empty-key call above did not overwrite the layer stored under stack-1-1.
    EXPECT_EQ(store.getViewportToolStyles(QStringLiteral("stack-1-1")).global.value(QStringLiteral("lineWidth")),
              QVariant(QStringLiteral("viewport")));
}

TEST_F(ToolStyleLayers, ReplacingDefaultsCanRemoveAProperty)
{
    ToolStyleConfig layer = toolStyle().getDefaultToolStyles();
    // setDefaultToolStyles replaces the whole default layer rather than merging, so deleting a key
    // here deletes the built-in value.
    layer.global.remove(QStringLiteral("handleRadius"));
    layer.global.insert(QStringLiteral("textBoxFontSize"), QStringLiteral("16px"));
    layer.perTool[QStringLiteral("Angle")].insert(QStringLiteral("lineWidth"), QStringLiteral("3"));
    toolStyle().setDefaultToolStyles(layer);
    const StyleSpecifier angle{QString(), QString(), QString(), QStringLiteral("Angle")};
    EXPECT_FALSE(toolStyle().getStyleProperty(QStringLiteral("handleRadius"), angle).isValid());
    EXPECT_EQ(toolStyle().getStyleProperty(QStringLiteral("textBoxFontSize"), angle), QVariant(QStringLiteral("16px")));
    // The Angle entry in the default perTool table wins over the global lineWidth of 1.
    EXPECT_EQ(toolStyle().getStyleProperty(QStringLiteral("lineWidth"), angle), QVariant(QStringLiteral("3")));
    EXPECT_EQ(toolStyle().getDefaultToolStyles().perTool.size(), 1);
}
