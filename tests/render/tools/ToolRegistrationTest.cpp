// Registration of the concrete tools: every class under its tool name, in the fixed order,
// each factory making a fresh tool that carries the props it was given.

#include "render/tools/BaseTool.h"
#include "render/tools/SplineContourSegmentationTool.h"
#include "render/tools/ToolRegistration.h"
#include "render/tools/ToolRegistry.h"

#include <gtest/gtest.h>

namespace {

using render::tools::ToolRegistry;

QList<QString> expectedOrder()
{
    QList<QString> names;
    names << QStringLiteral("Angle");
    names << QStringLiteral("ArrowAnnotate");
    names << QStringLiteral("Bidirectional");
    names << QStringLiteral("CircleROI");
    names << QStringLiteral("Crosshairs");
    names << QStringLiteral("EllipticalROI");
    names << QStringLiteral("Length") << QStringLiteral("Pan");
    names << QStringLiteral("RectangleROI");
    names << QStringLiteral("ScaleOverlay");
    names << QStringLiteral("SplineContourSegmentationTool") << QStringLiteral("SplineROI")
          << QStringLiteral("StackScroll") << QStringLiteral("WindowLevel") << QStringLiteral("Zoom")
          << QStringLiteral("Brush");
    return names;
}

TEST(ToolRegistration, EveryToolIsRegisteredInOrderAndBuildsFromItsProps)
{
    render::tools::registerTools();
    const QList<QString> expected = expectedOrder();
    const QList<QString> names = ToolRegistry::instance().toolNames();
    ASSERT_GE(names.size(), expected.size());
    EXPECT_EQ(names.mid(names.size() - expected.size()), expected);

    auto& registry = ToolRegistry::instance();
    for (const QString& name : expected) {
        const auto tool = registry.createTool(name, {name, QStringLiteral("group-a"), {}});
        ASSERT_NE(tool, nullptr) << name.toStdString();
        EXPECT_EQ(tool->getToolName(), name);
        EXPECT_EQ(tool->toolGroupId(), QStringLiteral("group-a"));
    }
    // Brush instances are made from "Brush" under their own names; they are no registry names.
    for (const char* instance : {"SphereBrush", "Eraser", "SphereEraser"}) {
        EXPECT_FALSE(registry.hasTool(QString::fromLatin1(instance)));
    }
    render::tools::ToolConfiguration sphere;
    sphere.brushStrategy = 2;
    const auto brush = registry.createTool(QStringLiteral("Brush"), {QStringLiteral("SphereBrush"), QStringLiteral("g"), sphere});
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->getToolName(), QStringLiteral("SphereBrush"));
    EXPECT_EQ(brush->configuration().brushStrategy, 2);

    // The contour tool switches its area off whatever it is given; two tools of one factory
    // differ only by their props.
    render::tools::ToolConfiguration convert;
    convert.convertOnCutMergeComplete = true;
    const auto contour = registry.createTool(QStringLiteral("SplineContourSegmentationTool"),
                                             {QStringLiteral("SplineContourSegmentationTool"), QStringLiteral("g"), convert});
    EXPECT_FALSE(contour->configuration().calculateStats);
    EXPECT_TRUE(contour->configuration().convertOnCutMergeComplete);

    // Registering again keeps one entry, moved to the end.
    render::tools::registerTools();
    EXPECT_EQ(ToolRegistry::instance().toolNames().count(QStringLiteral("Zoom")), 1);
    EXPECT_EQ(ToolRegistry::instance().toolNames().last(), QStringLiteral("Brush"));
}

} // namespace
