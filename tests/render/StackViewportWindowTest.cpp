// Window (VOI range and function), invert, display properties and their events.
#include "tests/render/StackViewportTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <vtkImageProperty.h>
#include <vtkImageSlice.h>
#include <vtkLookupTable.h>

using namespace stacktest;
using render::core::StackViewportProperties;
using render::core::VoiRange;

namespace {

// Skips each test of the suite when no OpenGL context can be made, since every test builds or
// renders a StackViewport.
class StackViewportWindow : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_OPENGL(); }
};

// Reads one RGBA entry of the viewport's grey lookup table; the invert tests use entry 0 and entry
// 255 to see which end of the table is white.
std::array<double, 4> tableEntry(StackViewport& viewport, int index)
{
    std::array<double, 4> rgba{};
    viewport.grayscaleLookupTable()->GetTableValue(index, rgba.data());
    return rgba;
}

bool isWhite(QRgb pixel)
{
    return qAlpha(pixel) == 255 && qRed(pixel) > 240 && qGreen(pixel) > 240 && qBlue(pixel) > 240;
}

// The limits leave slack around the non-inverted background (0.02, 0.03, 0.04), which is about (5,
// 8, 10) in 8-bit channels.
bool isDarkBackground(QRgb pixel)
{
    return qAlpha(pixel) == 255 && qRed(pixel) < 12 && qGreen(pixel) < 12 && qBlue(pixel) < 16;
}

// The expected ranges fit lower = c - 0.5 - (w - 1) / 2 and upper = c - 0.5 + (w - 1) / 2 for
// function 0, and c ± w / 2 for function 1. For example, 400 / 40 gives -160..239 with function 0
// and -160..240 with function 1. Width 1 collapses to 39.5..39.5, and the unknown function 7 gives
// the same range as function 0.
TEST_F(StackViewportWindow, DefaultRangeFollowsTheVoiFunction)
{
    StackViewport viewport(QStringLiteral("stack-window"));
    struct Case {
        double width;
        double center;
        int function;
        double lower;
        double upper;
    };
    for (const Case& c : {Case{400, 40, 0, -160, 239}, Case{400, 40, 1, -160, 240}, Case{1600, 600, 0, -200, 1399},
                          Case{1600, 600, 1, -200, 1400}, Case{1, 40, 0, 39.5, 39.5}, Case{400, 40, 7, -160, 239}}) {
        StackViewportProperties properties;
        properties.voiLutFunction = c.function;
        viewport.setProperties(properties, true);
        const VoiRange range =
            viewport.getDefaultVoiRange(syntheticImage(QStringLiteral("x"), 2, 2, 1.0, c.width, c.center));
        EXPECT_DOUBLE_EQ(range.lower, c.lower) << c.width << "/" << c.center << " function " << c.function;
        EXPECT_DOUBLE_EQ(range.upper, c.upper) << c.width << "/" << c.center << " function " << c.function;
    }
}

TEST_F(StackViewportWindow, RealFilesGetTheirWindow)
{
    auto viewport = shownViewport();
    struct Case {
        const char* file;
        int function;
        double lower;
        double upper;
    };
    for (const Case& c : {Case{"MR_small.dcm", 0, -200, 1399}, Case{"MR_small.dcm", 1, -200, 1400},
                          Case{"CT_small.dcm", 0, -896, 1166}}) {
        StackViewportProperties properties;
        properties.voiLutFunction = c.function;
        // The function is set before setStack, so the default window computed for the loaded file
        // already uses it.
        viewport->setProperties(properties, true);
        const QString id = fileId(QString::fromLatin1(c.file));
        viewport->setStack({id}, 0);
        ASSERT_TRUE(waitShown(*viewport, id)) << c.file;
        const auto range = viewport->getProperties().voiRange;
        ASSERT_TRUE(range.has_value());
        EXPECT_DOUBLE_EQ(range->lower, c.lower) << c.file << " function " << c.function;
        EXPECT_DOUBLE_EQ(range->upper, c.upper) << c.file << " function " << c.function;
        EXPECT_TRUE(viewport->getProperties().isDefaultVoi);

        // The grey table spans the range, so the image property maps exactly that window.
        double tableRange[2];
        viewport->grayscaleLookupTable()->GetTableRange(tableRange);
        EXPECT_DOUBLE_EQ(tableRange[0], c.lower);
        EXPECT_DOUBLE_EQ(tableRange[1], c.upper);
        vtkImageProperty* property = viewport->imageSliceProp()->GetProperty();
        EXPECT_TRUE(property->GetUseLookupTableScalarRange());
        // The property gets the file's window back: for MR_small with function 0, 1399 - (-200) +
        // 1 = 1600 and (1399 - 200 + 1) / 2 = 600.
        EXPECT_DOUBLE_EQ(property->GetColorWindow(), c.upper - c.lower + 1.0);
        EXPECT_DOUBLE_EQ(property->GetColorLevel(), (c.upper + c.lower + 1.0) * 0.5);
    }
}

// setVOI drops ranges with lower >= upper and ranges equal to the current one; {100, 100} and
// {200, 100} are the two dropped shapes.
TEST_F(StackViewportWindow, SetVoiIgnoresEmptyRangesAndRepeats)
{
    auto viewport = shownViewport();
    viewport->setStack(cachedStack(1), 0);
    EventLog log(viewport->eventTarget());
    const VoiRange before = *viewport->getProperties().voiRange;

    viewport->setVOI({100.0, 100.0});
    viewport->setVOI({200.0, 100.0});
    EXPECT_TRUE(log.entries.isEmpty());
    EXPECT_DOUBLE_EQ(viewport->getProperties().voiRange->lower, before.lower);

    viewport->setVOI({-50.0, 150.0});
    // A lower bound moved by 1e-7 still counts as the same range, so the log keeps a single "voi".
    viewport->setVOI({-50.0 + 1e-7, 150.0});
    EXPECT_EQ(log.entries, QStringList{"voi"});
    ASSERT_EQ(log.voiEvents.size(), 1);
    // "stack-test" is the default id given by shownViewport.
    EXPECT_EQ(log.voiEvents.at(0).viewportId, QStringLiteral("stack-test"));
    EXPECT_DOUBLE_EQ(log.voiEvents.at(0).range.lower, -50.0);
    EXPECT_FALSE(log.voiEvents.at(0).invertStateChanged);

    // The second argument applies the range without an event: the log still has one entry, but
    // upper is now 10.
    viewport->setVOI({0.0, 10.0}, true);
    EXPECT_EQ(log.entries.size(), 1) << "suppressed";
    EXPECT_DOUBLE_EQ(viewport->getProperties().voiRange->upper, 10.0);
    EXPECT_TRUE(viewport->getProperties().isDefaultVoi) << "setVOI alone keeps the default flag";
}

TEST_F(StackViewportWindow, InvertTurnsTheBackgroundWhite)
{
    auto viewport = shownViewport();
    const QString id = fileId(QStringLiteral("MR_small.dcm"));
    viewport->setStack({id}, 0);
    ASSERT_TRUE(waitShown(*viewport, id));
    // The image fills the height of the wider widget: the left edge is background.
    EXPECT_TRUE(isDarkBackground(viewport->captureCurrentFrame().pixel(1, 80)));

    // The log is attached after the image is shown, so it only holds what setInvert raises.
    EventLog log(viewport->eventTarget());
    viewport->setInvert(true);
    EXPECT_TRUE(viewport->isInvertedDisplay());
    EXPECT_EQ(viewport->backgroundColor(), (std::array<double, 3>{1.0, 1.0, 1.0}));
    // Inverting flips the grey table: entry 0 becomes white and entry 255 black.
    EXPECT_EQ(tableEntry(*viewport, 0), (std::array<double, 4>{1.0, 1.0, 1.0, 1.0}));
    EXPECT_EQ(tableEntry(*viewport, 255), (std::array<double, 4>{0.0, 0.0, 0.0, 1.0}));
    ASSERT_EQ(log.voiEvents.size(), 1);
    EXPECT_TRUE(log.voiEvents.at(0).invertStateChanged);
    EXPECT_TRUE(log.voiEvents.at(0).invert);

    const QImage frame = viewport->captureCurrentFrame();
    EXPECT_TRUE(isWhite(frame.pixel(1, 80))) << "background";
    // A spread above 10 shows the image is still drawn over the white background rather than a
    // blank frame.
    EXPECT_GT(greySpread(frame), 10.0);
    // The screen shows it too, without a render made for the reading.
    const QImage shown = screentest::shownFrame(*viewport);
    EXPECT_TRUE(isWhite(shown.pixel(1, 80)));
    EXPECT_GT(greySpread(shown), 10.0);

    // A second setInvert(true) changes nothing, so the event count stays at 1.
    viewport->setInvert(true);
    EXPECT_EQ(log.voiEvents.size(), 1) << "no change, no event";
    viewport->setInvert(false);
    EXPECT_EQ(viewport->backgroundColor(), (std::array<double, 3>{0.02, 0.03, 0.04}));
    EXPECT_TRUE(isDarkBackground(viewport->captureCurrentFrame().pixel(1, 80)));
    EXPECT_TRUE(isDarkBackground(screentest::shownFrame(*viewport).pixel(1, 80)));
}

// Without an image, setInvert only records the user's flag in the properties.
TEST_F(StackViewportWindow, InvertWithoutImageRaisesNothing)
{
    StackViewport viewport(QStringLiteral("stack-window"));
    EventLog log(viewport.eventTarget());
    viewport.setInvert(true);
    EXPECT_TRUE(log.entries.isEmpty());
    EXPECT_TRUE(viewport.getProperties().invert.value_or(false));
}

// The test rewrites the Photometric Interpretation tag (0028,0004) of a copy with DCMTK's
// dcmodify. It needs that tool on the PATH, because a failed start makes waitForFinished return
// false.
TEST_F(StackViewportWindow, MonochromeOneStaysInverted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mono1.dcm"));
    ASSERT_TRUE(QFile::copy(testsupport::pydicomFile(QStringLiteral("MR_small.dcm")), path));
    QProcess dcmodify;
    dcmodify.start(QStringLiteral("dcmodify"),
                   {QStringLiteral("-nb"), QStringLiteral("-m"), QStringLiteral("(0028,0004)=MONOCHROME1"), path});
    ASSERT_TRUE(dcmodify.waitForFinished(60000));
    ASSERT_EQ(dcmodify.exitCode(), 0);

    auto viewport = shownViewport();
    const QString id = data::dicom::wadouri::buildFileImageId(path, 1);
    viewport->setStack({id}, 0);
    ASSERT_TRUE(waitShown(*viewport, id));
    EXPECT_TRUE(viewport->isInvertedDisplay());
    EXPECT_EQ(viewport->backgroundColor(), (std::array<double, 3>{1.0, 1.0, 1.0}));

    viewport->setInvert(true);
    EXPECT_EQ(tableEntry(*viewport, 0)[0], 1.0);
    viewport->setInvert(false);
    // With a MONOCHROME1 image, table entry 0 stays white whichever way the user's invert is set.
    // getProperties reports only the user's value.
    EXPECT_TRUE(viewport->isInvertedDisplay()) << "the image itself is inverted";
    EXPECT_EQ(tableEntry(*viewport, 0)[0], 1.0);
    EXPECT_FALSE(viewport->getProperties().invert.value_or(true)) << "properties report the user's invert";
}

TEST_F(StackViewportWindow, PropertiesRoundTripAndCarryOverToTheNextImage)
{
    const QList<QString> ids = cachedStack(2);
    auto viewport = shownViewport();
    viewport->setStack(ids, 0);
    EventLog log(viewport->eventTarget());

    StackViewportProperties properties;
    properties.voiRange = VoiRange{-10.0, 90.0};
    properties.voiLutFunction = 1;
    properties.invert = true;
    viewport->setProperties(properties);
    // One setProperties call with a range and an invert raises a plain VOI event first, then the
    // invert event.
    EXPECT_EQ(log.entries, (QStringList{"voi", "voi-invert"}));

    const StackViewportProperties read = viewport->getProperties();
    ASSERT_TRUE(read.voiRange.has_value());
    EXPECT_DOUBLE_EQ(read.voiRange->lower, -10.0);
    EXPECT_DOUBLE_EQ(read.voiRange->upper, 90.0);
    EXPECT_EQ(read.voiLutFunction, 1);
    EXPECT_FALSE(read.isDefaultVoi);
    EXPECT_EQ(read.invert, std::optional<bool>(true));

    // A window set through the properties stays for the following images of the stack.
    viewport->scroll(1, false);
    EXPECT_DOUBLE_EQ(viewport->getProperties().voiRange->lower, -10.0);

    // Reset: the default range of the image and no user invert, with exactly one event.
    log.clear();
    // Both the range and the invert return to their defaults, yet only one "voi-invert" event is
    // raised. The default is -160..240 because function 1 is still set.
    viewport->resetProperties();
    EXPECT_EQ(log.entries, QStringList{"voi-invert"});
    const StackViewportProperties reset = viewport->getProperties();
    EXPECT_TRUE(reset.isDefaultVoi);
    EXPECT_EQ(reset.invert, std::optional<bool>(false));
    EXPECT_DOUBLE_EQ(reset.voiRange->lower, -160.0);
    EXPECT_DOUBLE_EQ(reset.voiRange->upper, 240.0) << "exact function, window 400 / centre 40";

    // Only the range differs from the default: one plain VOI event.
    viewport->setVOI({0.0, 1.0});
    log.clear();
    viewport->resetProperties();
    EXPECT_EQ(log.entries, QStringList{"voi"});

    // A new stack forgets the user's window.
    viewport->setProperties(properties, true);
    viewport->setStack(ids, 0);
    EXPECT_TRUE(viewport->getProperties().isDefaultVoi);
    EXPECT_DOUBLE_EQ(viewport->getProperties().voiRange->lower, -160.0);
}

TEST_F(StackViewportWindow, SuppressedAndEmptyPropertiesRaiseNothing)
{
    auto viewport = shownViewport();
    viewport->setStack(cachedStack(1), 0);
    EventLog log(viewport->eventTarget());

    StackViewportProperties onlyInvert;
    onlyInvert.invert = true;
    // The flag suppresses the event, but the invert is still applied to the display and the
    // background.
    viewport->setProperties(onlyInvert, true);
    EXPECT_TRUE(viewport->isInvertedDisplay());
    EXPECT_EQ(viewport->backgroundColor(), (std::array<double, 3>{1.0, 1.0, 1.0}));

    StackViewportProperties empty;
    // Changing only the function stores it but leaves the current range as it was.
    empty.voiLutFunction = 1;
    const VoiRange before = *viewport->getProperties().voiRange;
    viewport->setProperties(empty);
    EXPECT_EQ(viewport->getProperties().voiLutFunction, 1);
    EXPECT_DOUBLE_EQ(viewport->getProperties().voiRange->upper, before.upper) << "nothing is recomputed now";

    StackViewportProperties invalidRange;
    invalidRange.voiRange = VoiRange{5.0, 5.0};
    // An empty range is ignored here as it is by setVOI; none of the three calls in this test log
    // anything.
    viewport->setProperties(invalidRange);
    EXPECT_TRUE(log.entries.isEmpty());
}

TEST_F(StackViewportWindow, ResetWithoutCachedImageDoesNothing)
{
    ManualLoads loads;
    // The "manual" load is never delivered, so the image is never cached and the viewport has no
    // VOI.
    const QString id = uniqueId(QStringLiteral("manual"), QStringLiteral("late"));
    auto viewport = shownViewport();
    viewport->setInvert(true, true);
    viewport->setStack({id}, 0);
    EXPECT_FALSE(viewport->getProperties().voiRange.has_value()) << "no VOI before the first image";
    EXPECT_TRUE(viewport->getProperties().isDefaultVoi);

    EventLog log(viewport->eventTarget());
    // With no image to take a default from, reset raises nothing and leaves the user's invert
    // untouched.
    viewport->resetProperties();
    EXPECT_TRUE(log.entries.isEmpty());
    EXPECT_TRUE(viewport->getProperties().invert.value_or(false)) << "the user's invert stays";
}

} // namespace
