// Tool cursors drawn from the SVG templates, and the per-widget cursor memory.

#include "render/tools/cursors/ElementCursor.h"
#include "render/tools/cursors/SVGCursor.h"
#include "render/tools/cursors/SVGCursorDescriptor.h"

#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace render::tools::cursors;

namespace {

// This colour is written as #1ad4ff in the generated SVG text, which is what LengthWithPointer
// counts.
const QColor kToolColor(26, 212, 255);

// Pixels that are not fully transparent.
int inkPixels(const QCursor& cursor)
{
    // The conversion to ARGB32 lets qAlpha read a real alpha channel whatever format the pixmap
    // had.
    const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    return count;
}

} // namespace

TEST(SVGCursor, DefinedNamesOnly)
{
    const QStringList defined{"Angle", "ArrowAnnotate", "Bidirectional", "Brush", "CircleROI", "CrosshairsDrag",
                              "EllipticalROI", "Length", "Pan", "RectangleROI", "SphereBrush", "WindowLevel", "Zoom"};
    for (const QString& name : defined) {
        const auto descriptor = getDefinedSVGCursorDescriptor(name);
        ASSERT_TRUE(descriptor) << name.toStdString();
        EXPECT_EQ(descriptor->name, name);
        EXPECT_TRUE(descriptor->iconContent.contains(QStringLiteral("{{color}}"))) << name.toStdString();
        // Passing true asks for the mouse pointer to be drawn together with the icon.
        const auto cursor = getDefinedSVGCursor(name, true, kToolColor);
        ASSERT_TRUE(cursor) << name.toStdString();
        // The crosshair alone covers 31 pixels; every icon adds ink of its own.
        EXPECT_GT(inkPixels(*cursor), 45) << name.toStdString();
    }
    // The lookup is exact and case-sensitive: wrong-case names such as "length" and "ZOOM", names
    // of tools with no template, and the empty string give neither a descriptor nor a cursor.
    for (const char* name : {"Crosshairs", "SplineROI", "StackScroll", "ScaleOverlay", "Eraser", "SphereEraser",
                             "length", "ZOOM", ""}) {
        EXPECT_FALSE(getDefinedSVGCursorDescriptor(QString::fromLatin1(name))) << name;
        EXPECT_FALSE(getDefinedSVGCursor(QString::fromLatin1(name), true, kToolColor)) << name;
    }
}

TEST(SVGCursor, LengthWithPointer)
{
    const auto descriptor = getDefinedSVGCursorDescriptor(QStringLiteral("Length"));
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(descriptor->iconSize, 16);
    EXPECT_EQ(descriptor->viewBox[0], 24);
    EXPECT_TRUE(descriptor->iconContent.contains(QStringLiteral(R"(id="length-group")")));
    EXPECT_TRUE(descriptor->iconContent.contains(QStringLiteral(R"(stroke-dasharray="0.6666,5")")));
    EXPECT_TRUE(descriptor->mousePointerContent.contains(QStringLiteral("M8 16L8 0")));
    EXPECT_TRUE(descriptor->mousePointerContent.contains(QStringLiteral("M16 8L0 8")));

    const QString svg = buildSVGCursorText(*descriptor, true, kToolColor);
    // With the pointer, the canvas is 32 x 32. The 16 px icon is taken from a 24-unit viewBox, so
    // it is scaled by 16 / 24 = 0.666667 and moved to (16, 16).
    EXPECT_TRUE(svg.contains(QStringLiteral(R"(width="32" height="32" viewBox="0 0 32 32")")));
    EXPECT_TRUE(svg.contains(QStringLiteral("translate(16, 16) scale(0.666667)")));
    EXPECT_TRUE(svg.contains(QStringLiteral(R"(data-icon="cursor")")));
    EXPECT_FALSE(svg.contains(QStringLiteral("{{color}}")));
    // The {{color}} placeholder is replaced everywhere, giving three occurrences of the colour.
    EXPECT_EQ(svg.count(QStringLiteral("#1ad4ff")), 3) << "the two pointer strokes and the icon";

    const auto cursor = getDefinedSVGCursor(QStringLiteral("Length"), true, kToolColor);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->pixmap().size(), QSize(32, 32));
    // The hot spot is where the pointer's two strokes, M8 16L8 0 and M16 8L0 8, cross.
    EXPECT_EQ(cursor->hotSpot(), QPoint(8, 8));
    // The crossing of the pointer is painted in the colour.
    const QColor stroke = cursor->pixmap().toImage().pixelColor(8, 4);
    EXPECT_GT(stroke.alpha(), 0);
    // The tolerance of 4 allows for rounding when the SVG is rasterised.
    EXPECT_NEAR(stroke.red(), 26, 4);
    EXPECT_NEAR(stroke.green(), 212, 4);
    EXPECT_NEAR(stroke.blue(), 255, 4);
}

TEST(SVGCursor, ScaleAndSizeWithoutPointer)
{
    const QString angle =
        buildSVGCursorText(*getDefinedSVGCursorDescriptor(QStringLiteral("Angle")), true, QColor(255, 0, 0));
    EXPECT_TRUE(angle.contains(QStringLiteral("scale(0.00892857)")));
    EXPECT_TRUE(angle.contains(QStringLiteral("#ff0000")));

    const auto drag = getDefinedSVGCursorDescriptor(QStringLiteral("CrosshairsDrag"));
    ASSERT_TRUE(drag);
    const QString svg = buildSVGCursorText(*drag, false, QColor(255, 209, 102));
    // Without the pointer, the cursor is 24 px square, drawn from a 26-unit viewBox.
    EXPECT_TRUE(svg.contains(QStringLiteral(R"(width="24" height="24" viewBox="0 0 26 26")")));
    EXPECT_TRUE(svg.contains(QStringLiteral("#ffd166")));
    EXPECT_FALSE(svg.contains(QStringLiteral("M8 16L8 0"))) << "no pointer";
    const auto cursor = getDefinedSVGCursor(QStringLiteral("CrosshairsDrag"), false, QColor(255, 209, 102));
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->pixmap().size(), QSize(24, 24));
    // With no pointer, the hot spot is the centre of the 24 x 24 pixmap.
    EXPECT_EQ(cursor->hotSpot(), QPoint(12, 12));
    // CrosshairsDrag reuses Pan's icon and differs only in its name.
    EXPECT_EQ(drag->iconContent, getDefinedSVGCursorDescriptor(QStringLiteral("Pan"))->iconContent);
}

TEST(ElementCursor, HideAndResetReturnToTheToolCursor)
{
    QWidget widget;
    const QCursor tool(Qt::CrossCursor);
    // init both installs the cursor and remembers it as the one that hide and reset return to.
    initElementCursor(&widget, tool);
    EXPECT_EQ(widget.cursor().shape(), Qt::CrossCursor);
    hideElementCursor(&widget);
    EXPECT_EQ(widget.cursor().shape(), Qt::BlankCursor);
    resetElementCursor(&widget);
    EXPECT_EQ(widget.cursor().shape(), Qt::CrossCursor);

    // init keeps the cursor to return to: after set, a reset returns to what was current
    // before the set, not to the last installed one.
    setElementCursor(&widget, QCursor(Qt::PointingHandCursor));
    initElementCursor(&widget, QCursor(Qt::SizeAllCursor));
    resetElementCursor(&widget);
    EXPECT_EQ(widget.cursor().shape(), Qt::CrossCursor);

    // Null widgets are ignored.
    initElementCursor(nullptr, tool);
    setElementCursor(nullptr, tool);
    hideElementCursor(nullptr);
    resetElementCursor(nullptr);
}

TEST(ElementCursor, ResetWithoutMemoryUnsetsAndDestructionForgets)
{
    QWidget parent;
    parent.setCursor(Qt::IBeamCursor);
    auto* child = new QWidget(&parent);
    child->setCursor(Qt::WaitCursor);
    EXPECT_FALSE(hasElementCursorState(child));
    // A reset with no stored state still creates state, and it clears the widget's own cursor, so
    // the parent's cursor shows through.
    resetElementCursor(child);
    EXPECT_TRUE(hasElementCursorState(child));
    EXPECT_FALSE(child->testAttribute(Qt::WA_SetCursor)) << "the widget's own cursor is unset";
    EXPECT_EQ(child->cursor().shape(), Qt::IBeamCursor) << "it shows its parent's";

    initElementCursor(child, QCursor(Qt::CrossCursor));
    hideElementCursor(child);
    const QWidget* address = child;
    // Destroying the widget drops its stored state, so the old address no longer reports any.
    delete child;
    EXPECT_FALSE(hasElementCursorState(address));
}
