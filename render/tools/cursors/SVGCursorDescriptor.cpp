/*
 * Holds the fixed table of named tool cursors and turns a row of it into an SVGCursorDescriptor.
 * Each row carries an SVG fragment with {{color}} placeholders, the pixel size the icon is drawn
 * at, the size of the coordinate system its fragment is written in, and the hot spot. The shared
 * crosshair fragment is added to every descriptor. Lookup walks the table in order and copies the
 * first row whose name matches the whole given name.
 */
#include "render/tools/cursors/SVGCursorDescriptor.h"


namespace render::tools::cursors {

namespace {

// The small crosshair drawn beside every icon, crossing at (8, 8).
const char* const kMousePointer = R"(<path stroke="{{color}}" d="M8 16L8 0"></path>)"
                                  R"(<path stroke="{{color}}" d="M16 8L0 8"></path>)";

// Four-way arrow: a plus sign with an arrowhead at each end (26 x 26).
const char* const kPanIcon =
    R"(<path fill="{{color}}" d="M13 1L17.5 6H14.5V11.5H20V8.5L25 13L20 17.5V14.5H14.5V20H17.5L13 25L8.5 20H11.5V14.5H6V17.5L1 13L6 8.5V11.5H11.5V6H8.5Z"/>)";

// The row holds only C strings and ints; QStrings are made from them only when a row is looked up.
struct IconRow {
    const char* name;
    const char* icon;
    // Side in pixels of the drawn icon; with the pointer the finished image is an (iconSize + 16)
    // square.
    int iconSize;
    // Width of the coordinates the fragment uses; with the pointer, the icon is scaled by iconSize
    // over the larger of this and viewBoxHeight, e.g. 16 / 1792 ≈ 0.00892857 for a 1792 x 1792
    // row.
    int viewBoxWidth;
    int viewBoxHeight;
    // Hot spot; with the pointer, (8, 8) is where the crosshair lines cross.
    int mouseX;
    int mouseY;
};

// Pan and CrosshairsDrag share one fragment: CrosshairsDrag draws it at 24 pixels with its hot
// spot at (12, 12), half that size.
const IconRow kIcons[] = {
    {"Angle",
     R"(<path fill="{{color}}" d="M1216 224L1376 384L864 896L1376 1408L1216 1568L544 896Z"/>)", 16, 1792, 1792,
     8, 8},
    {"ArrowAnnotate",
     R"(<g id="arrowAnnotate-group" fill="none" stroke-width="1" stroke="{{color}}" stroke-linecap="round" stroke-linejoin="round">)"
     R"(<path id="arrowAnnotate-arrow" stroke-width="2" d="M21 3L4 20M4 20V12M4 20H12"/></g>)",
     16, 24, 24, 8, 8},
    {"Bidirectional",
     R"(<g fill="none" stroke="{{color}}" stroke-width="3"><path d="M8 40L40 8"/><path d="M15 15L33 33"/></g>)"
     R"(<g fill="{{color}}"><circle cx="8" cy="40" r="4"/><circle cx="40" cy="8" r="4"/>)"
     R"(<circle cx="15" cy="15" r="4"/><circle cx="33" cy="33" r="4"/></g>)",
     16, 48, 48, 8, 8},
    {"Brush",
     R"(<g fill="none" stroke="{{color}}" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)"
     R"(<path d="M17 3L23 9L11 21L5 21L5 15Z"/><path d="M14 6L20 12"/><path d="M2 25C8 22 14 26 24 23"/></g>)",
     16, 26, 26, 8, 8},
    {"CircleROI", R"(<circle fill="none" stroke="{{color}}" stroke-width="3" cx="16" cy="16" r="14"/>)", 16, 32, 32,
     8, 8},
    {"CrosshairsDrag", kPanIcon, 24, 26, 26, 12, 12},
    {"EllipticalROI",
     R"(<ellipse fill="none" stroke="{{color}}" stroke-width="3" cx="16" cy="15.76" rx="14.74" ry="9.47"/>)", 16, 32,
     32, 8, 8},
    {"Length",
     R"(<g id="length-group" fill="none" stroke-width="1" stroke="{{color}}" stroke-linecap="round" stroke-linejoin="round">)"
     R"(<path id="length-dashes" stroke-width="3" stroke-dasharray="0.6666,5" d="M22.5 6L6 22.5"/></g>)",
     16, 24, 24, 8, 8},
    {"Pan", kPanIcon, 16, 26, 26, 8, 8},
    {"RectangleROI",
     R"(<path fill="{{color}}" fill-rule="evenodd" d="M448 192H1344Q1600 192 1600 448V1344Q1600 1600 1344 1600H448)"
     R"(Q192 1600 192 1344V448Q192 192 448 192ZM448 384Q384 384 384 448V1344Q384 1408 448 1408H1344Q1408 1408 )"
     R"(1408 1344V448Q1408 384 1344 384Z"/>)",
     16, 1792, 1792, 8, 8},
    {"SphereBrush",
     R"(<g fill="none" stroke="{{color}}" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)"
     R"(<circle cx="12" cy="12" r="9"/><path d="M3 12H21"/><path d="M12 3C8 7 8 17 12 21"/>)"
     R"(<path d="M12 3C16 7 16 17 12 21"/><path d="M19 19L26 26"/></g>)",
     16, 28, 28, 8, 8},
    {"WindowLevel",
     R"(<circle fill="none" stroke="{{color}}" stroke-width="2" cx="9" cy="9" r="8"/>)"
     R"(<path fill="{{color}}" fill-opacity="0.8" d="M9 3A6 6 0 0 1 9 15Z"/>)",
     16, 18, 18, 8, 8},
    {"Zoom",
     R"(<path fill="{{color}}" fill-rule="evenodd" d="M10.5 1A9.5 9.5 0 0 1 18.1 16.2L25 23.1L23.1 25L16.2 18.1)"
     R"(A9.5 9.5 0 1 1 10.5 1ZM10.5 3.5A7 7 0 1 0 10.5 17.5A7 7 0 1 0 10.5 3.5Z"/>)"
     R"(<path fill="{{color}}" d="M9.5 6H11.5V9.5H15V11.5H11.5V15H9.5V11.5H6V9.5H9.5Z"/>)",
     16, 26, 26, 8, 8},
};

} // namespace

std::optional<SVGCursorDescriptor> getDefinedSVGCursorDescriptor(const QString& name)
{
    for (const IconRow& row : kIcons) {
        // The QLatin1String comparison is exact and case-sensitive: "zoom" or "Zoom " finds no
        // row.
        if (name != QLatin1String(row.name)) continue;
        SVGCursorDescriptor descriptor;
        descriptor.name = name;
        descriptor.iconContent = QString::fromUtf8(row.icon);
        descriptor.iconSize = row.iconSize;
        descriptor.viewBox[0] = row.viewBoxWidth;
        descriptor.viewBox[1] = row.viewBoxHeight;
        descriptor.mousePoint[0] = row.mouseX;
        descriptor.mousePoint[1] = row.mouseY;
        // Every descriptor carries the crosshair, though buildSVGCursorText uses it only when a
        // pointer is asked for.
        descriptor.mousePointerContent = QString::fromUtf8(kMousePointer);
        return descriptor;
    }
    return std::nullopt;
}

} // namespace render::tools::cursors
