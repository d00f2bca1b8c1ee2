// Colour images show in colour: real RGB files in the stack viewport against pydicom's pixel
// values, the window and invert applied per channel, and a colour volume in the MPR view.

#include "render/cache/IImageVolumeCache.h"
#include "render/core/volume/VolumeViewport.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/render/VolumeViewportTestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>

using namespace stacktest;
using screentest::shownFrame;

namespace {

// Checks that colour DICOM images are rendered with the RGB values pydicom decodes from the same
// files. Reference colours come from a Python snippet run per file. Each image pixel is mapped to
// a canvas point through indexToWorld and worldToCanvas, and the rendered frame is read at that
// point scaled by the device pixel ratio. The second test applies invert and a VOI window in steps
// on one viewport and predicts each channel with a formula. The third puts a two-colour RGB volume
// built in memory into the volume cache and samples both halves of an MPR view.
struct PixelRef {
    int row = 0;
    int column = 0;
    QColor colour; // as pydicom decodes it
};

// Pydicom's RGB values of the given pixels of a file; empty when pydicom cannot say.
QList<PixelRef> pydicomColours(const QString& file, const QList<QPoint>& columnRowPoints)
{
    // The script takes the file, then "column,row" pairs, and prints "row column R G B" for each
    // pair, indexing pixel_array by row first; the point (50, 5) thus prints "5 50" followed by
    // its three channel values.
    QStringList arguments{QStringLiteral("-c"), QStringLiteral(R"(
import sys, pydicom
pixels = pydicom.dcmread(sys.argv[1]).pixel_array
for item in sys.argv[2:]:
    column, row = (int(v) for v in item.split(','))
    print(row, column, *(int(v) for v in pixels[row, column]))
)"),
                          file};
    // QPoint x is the column and y is the row, matching the order in which the script splits each
    // argument.
    for (const QPoint& p : columnRowPoints) arguments << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
    QProcess python;
    python.start(testsupport::systemPython(), arguments);
    // A timeout after 60 s, a failed start or any script error gives an empty list; callers detect
    // this by comparing the count with the number of points asked for.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) return {};
    QList<PixelRef> refs;
    for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
        // simplified trims the trailing newline and collapses spaces, so the empty line after the
        // last newline has one field and is skipped by the size check below.
        const QList<QByteArray> v = line.simplified().split(' ');
        if (v.size() != 5) continue;
        refs.append({v[0].toInt(), v[1].toInt(), QColor(v[2].toInt(), v[3].toInt(), v[4].toInt())});
    }
    return refs;
}

// Canvas point of the centre of image pixel (column, row).
QPointF canvasOfPixel(StackViewport& viewport, int column, int row)
{
    // The slice index is 0. A failed conversion records a test failure but carries on, and the
    // function then returns QPointF() so the caller still reads some pixel.
    const auto world = viewport.indexToWorld({double(column), double(row), 0.0});
    EXPECT_TRUE(world);
    const auto canvas = world ? viewport.worldToCanvas(*world) : std::nullopt;
    EXPECT_TRUE(canvas);
    return canvas.value_or(QPointF());
}

// Canvas coordinates are multiplied by the device pixel ratio to address the frame's pixels, and
// int truncates: canvas x 10.6 at ratio 2 reads column 21.
QColor shownAt(const QImage& frame, const QPointF& canvas, double ratio)
{
    return frame.pixelColor(int(canvas.x() * ratio), int(canvas.y() * ratio));
}

// Channels are compared separately, each allowed to differ by up to tolerance (3 by default);
// where labels the failure.
void expectColour(const QColor& shown, const QColor& expected, const std::string& where, int tolerance = 3)
{
    EXPECT_NEAR(shown.red(), expected.red(), tolerance) << where;
    EXPECT_NEAR(shown.green(), expected.green(), tolerance) << where;
    EXPECT_NEAR(shown.blue(), expected.blue(), tolerance) << where;
}

// A file shown in a fresh stack viewport; null when it could not be shown.
std::unique_ptr<StackViewport> showFile(const QString& name)
{
    // The viewport name is prefixed with "colour-" and the stack holds only this file's id, shown
    // at index 0; if waitShown reports false the caller gets nullptr.
    auto viewport = shownViewport(QStringLiteral("colour-") + name);
    const QString id = fileId(name);
    viewport->setStack({id}, 0);
    if (!waitShown(*viewport, id)) return nullptr;
    return viewport;
}

// Centres of the ten colour bands of SC_rgb_rle.dcm (100 x 100, bands of 10 rows).
QList<QPoint> bandCentres()
{
    QList<QPoint> points;
    // Rows 5, 15, ..., 95 at column 50 give ten points, the middle row of each 10-row band.
    for (int row = 5; row < 100; row += 10) points.append(QPoint(50, row));
    return points;
}

} // namespace

TEST(ColourImageDisplay, RgbFilesShowPydicomsColours)
{
    REQUIRE_OPENGL();
    struct Case {
        const char* file;
        QList<QPoint> points;
    };
    // Nine points in row order: (0,0), (1,0), (2,0), (0,1), and so on, as (column, row).
    QList<QPoint> everyPixelOf3x3;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) everyPixelOf3x3.append(QPoint(column, row));
    }
    const Case cases[] = {
        {"SC_rgb_rle.dcm", bandCentres()},             // RLE, 8-bit, colour bars
        {"SC_rgb_small_odd.dcm", everyPixelOf3x3},     // uncompressed, 3 x 3 distinct colours
    };
    for (const Case& c : cases) {
        const QString file = testsupport::pydicomFile(QString::fromLatin1(c.file));
        const QList<PixelRef> refs = pydicomColours(file, c.points);
        // An empty list from pydicom fails here, as does a reply with fewer lines than points,
        // before any viewport is made.
        ASSERT_EQ(refs.size(), c.points.size()) << c.file << ": pydicom gave no values";
        auto viewport = showFile(QString::fromLatin1(c.file));
        ASSERT_TRUE(viewport) << c.file;
        const QImage frame = shownFrame(*viewport);
        screentest::keepForInspection(*viewport, frame, QString::fromLatin1(c.file));
        for (const PixelRef& ref : refs) {
            // The row and column are the ones pydicom echoed, so the canvas lookup lands on the
            // same pixel pydicom sampled.
            const QColor shown = shownAt(frame, canvasOfPixel(*viewport, ref.column, ref.row), viewport->devicePixelRatioF());
            expectColour(shown, ref.colour,
                         std::string(c.file) + " row " + std::to_string(ref.row) + " column " + std::to_string(ref.column));
        }
    }
}

TEST(ColourImageDisplay, WindowAndInvertApplyToEachChannel)
{
    REQUIRE_OPENGL();
    const QString file = testsupport::pydicomFile(QStringLiteral("SC_rgb_rle.dcm"));
    const QList<PixelRef> refs = pydicomColours(file, bandCentres());
    ASSERT_EQ(refs.size(), 10);
    auto viewport = showFile(QStringLiteral("SC_rgb_rle.dcm"));
    ASSERT_TRUE(viewport);
    // The 8-bit colour file starts with VOI 0..255, which maps stored values to the screen
    // unchanged; the step formulas below rely on this baseline.
    ASSERT_TRUE(viewport->getProperties().voiRange);
    EXPECT_DOUBLE_EQ(viewport->getProperties().voiRange->lower, 0.0) << "8-bit colours start unwindowed";
    EXPECT_DOUBLE_EQ(viewport->getProperties().voiRange->upper, 255.0);

    struct Step {
        const char* name;
        std::function<void()> apply;
        // The same function is applied to red, green and blue on their own.
        std::function<int(int)> channel; // shown value of a stored channel value
    };
    // Steps are cumulative and their order matters: invert is switched on, then the window is
    // narrowed while invert is still on, then invert is switched off with the window kept. A width
    // of 127.5 maps onto 255 levels, so each value doubles and is clamped. Stored 100 shows 155,
    // then 55, then 200; stored 200 doubles to 400, clamps to 255 and shows 0 when inverted.
    const Step steps[] = {
        {"invert", [&] { viewport->setInvert(true); }, [](int v) { return 255 - v; }},
        {"window 0..127.5, inverted", [&] { viewport->setVOI({0.0, 127.5}); },
         [](int v) { return 255 - std::min(255, int(std::lround(v * 2.0))); }},
        {"window 0..127.5", [&] { viewport->setInvert(false); }, [](int v) { return std::min(255, int(std::lround(v * 2.0))); }},
    };
    for (const Step& step : steps) {
        // Each frame is taken after its step is applied, so it shows every step so far.
        step.apply();
        const QImage frame = shownFrame(*viewport);
        for (const PixelRef& ref : refs) {
            const QColor expected(step.channel(ref.colour.red()), step.channel(ref.colour.green()),
                                  step.channel(ref.colour.blue()));
            const QColor shown = shownAt(frame, canvasOfPixel(*viewport, ref.column, ref.row), viewport->devicePixelRatioF());
            expectColour(shown, expected, std::string(step.name) + " row " + std::to_string(ref.row));
        }
    }
}

TEST(ColourImageDisplay, ColourVolumeShowsInColourInTheMprView)
{
    REQUIRE_OPENGL();
    // 16^3 RGB volume: red in the left half (x < 8), blue in the right.
    auto image = vtkSmartPointer<vtkImageData>::New();
    // 16 x 16 x 16 voxels with three unsigned char components each.
    image->SetDimensions(16, 16, 16);
    image->AllocateScalars(VTK_UNSIGNED_CHAR, 3);
    auto* voxels = static_cast<unsigned char*>(image->GetScalarPointer());
    for (int k = 0; k < 16; ++k) {
        for (int j = 0; j < 16; ++j) {
            for (int i = 0; i < 16; ++i) {
                // x varies fastest, then y, then z, with three bytes per voxel: voxel (8, 0, 0)
                // starts at byte 24.
                unsigned char* rgb = voxels + 3 * (i + 16 * (j + 16 * k));
                // Red is 200 for x < 8 and 0 from x = 8 on; blue is 0 then 220; green is always 0.
                rgb[0] = i < 8 ? 200 : 0;
                rgb[1] = 0;
                rgb[2] = i < 8 ? 0 : 220;
            }
        }
    }
    render::cache::IImageVolume volume;
    volume.volumeId = QStringLiteral("colour:mpr");
    volume.imageData = image;
    for (int a = 0; a < 3; ++a) volume.dimensions[a] = 16;
    // 16 * 16 * 16 * 3 = 12288 bytes, matching the scalars allocated above.
    volume.sizeInBytes = 16 * 16 * 16 * 3;
    // The volume is stored under volumeId, the id that setVolumes looks up below.
    render::cache::IImageVolumeCache::instance()->putVolume(volume);

    auto viewport = vvtest::makeViewport(QStringLiteral("colour-mpr"), 160, 160, true);
    viewport->setVolumes({{volume.volumeId}});
    viewport->refitCameraToViewportSize();
    viewport->render();
    // The axial view has the patient's right (x = 0) on the left of the screen.
    const QColor left = vvtest::pixelAt(*viewport, QPointF(50, 80));
    // x = 50 and x = 110 lie on either side of the 160-pixel view's centre, both on its middle row
    // y = 80.
    const QColor right = vvtest::pixelAt(*viewport, QPointF(110, 80));
    // The expected colours are the voxel values themselves, with no window change applied.
    expectColour(left, QColor(200, 0, 0), "left half");
    expectColour(right, QColor(0, 0, 220), "right half");
}
