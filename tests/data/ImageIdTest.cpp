/*
 * Checks the image-id helpers: building a wadouri file id from a path and frame, parsing it back
 * into file URL, local path and frame, and wrapping a storage URL in a wadors id. The cases pin
 * the edge rules for blank paths, out-of-range or unreadable frames, percent-encoding, foreign
 * prefixes and repeated wrapping.
 */
#include "data/dicom/ImageId.h"

#include <gtest/gtest.h>

using namespace data::dicom;

TEST(ImageId, BuildFileImageIdFrames)
{
    // A path of only spaces counts as empty and yields an empty id, not a URL.
    EXPECT_EQ(wadouri::buildFileImageId("   ", 3), QString());
    EXPECT_EQ(wadouri::buildFileImageId("", 1), QString());
    struct Case { int frame; const char* suffix; };
    // Frames below 1 are clamped to 1, so 0 and -5 both end in "frame=1", while 7 is kept.
    for (const Case& c : {Case{0, "frame=1"}, Case{1, "frame=1"}, Case{-5, "frame=1"}, Case{7, "frame=7"}}) {
        const QString id = wadouri::buildFileImageId("/d/x.dcm", c.frame);
        EXPECT_TRUE(id.endsWith(c.suffix)) << id.toStdString();
        EXPECT_TRUE(id.startsWith("wadouri:file:///d/x.dcm?")) << id.toStdString();
    }
    EXPECT_EQ(wadouri::buildFileImageId("/data/a b.dcm", 2), "wadouri:file:///data/a%20b.dcm?frame=2");
}

TEST(ImageId, EncodedPathsRoundTrip)
{
    for (const QString& path : {QStringLiteral("/data/a b.dcm"), QStringLiteral("/tmp/病人/ä#?&.dcm"),
                               QStringLiteral("/x/100%.dcm")}) {
        const QString id = wadouri::buildFileImageId(path, 4);
        EXPECT_FALSE(id.contains(' '));
        const auto parsed = wadouri::parseImageId(id);
        EXPECT_EQ(parsed.filePath, path);
        EXPECT_EQ(parsed.frame, 4);
        // The file URL is the same for frame 4 and frame 1, so it carries no frame part and
        // identifies the file alone.
        EXPECT_EQ(parsed.fileUrl, wadouri::parseImageId(wadouri::buildFileImageId(path, 1)).fileUrl);
        EXPECT_FALSE(parsed.fileUrl.contains("frame="));
    }
}

TEST(ImageId, ParseFrameValues)
{
    struct Case { const char* id; int frame; };
    // A zero, non-numeric or int-overflowing frame, or no frame item at all, each parse as frame
    // 1.
    for (const Case& c : {Case{"wadouri:file:///d/x.dcm?frame=3", 3}, Case{"wadouri:file:///d/x.dcm?frame=0", 1},
                          Case{"wadouri:file:///d/x.dcm?frame=abc", 1},
                          Case{"wadouri:file:///d/x.dcm?frame=99999999999", 1},
                          Case{"wadouri:file:///d/x.dcm", 1}}) {
        const auto p = wadouri::parseImageId(c.id);
        EXPECT_EQ(p.frame, c.frame) << c.id;
        EXPECT_EQ(p.fileUrl, "file:///d/x.dcm") << c.id;
        EXPECT_EQ(p.filePath, "/d/x.dcm") << c.id;
    }
    // Other query items stay in the file URL.
    const auto other = wadouri::parseImageId("wadouri:file:///d/x.dcm?a=1&frame=2");
    EXPECT_EQ(other.frame, 2);
    EXPECT_EQ(other.fileUrl, "file:///d/x.dcm?a=1");
}

TEST(ImageId, NonLocalIdsGiveEmptyResult)
{
    // Only the lowercase "wadouri:" prefix over a file URL is parsed; an uppercase prefix, an http
    // URL, a wadors id or an empty string give an empty URL and path with frame 1.
    for (const char* id : {"wadors:http://h/frames/1", "WADOURI:file:///d/x.dcm", "wadouri:http://h/x.dcm",
                           ""}) {
        const auto p = wadouri::parseImageId(id);
        EXPECT_TRUE(p.fileUrl.isEmpty()) << id;
        EXPECT_TRUE(p.filePath.isEmpty()) << id;
        EXPECT_EQ(p.frame, 1) << id;
    }
}

TEST(ImageId, WadorsIds)
{
    EXPECT_EQ(buildWadorsImageIdFromStorageUrl(""), QString());
    const QString once = buildWadorsImageIdFromStorageUrl("http://h/studies/1/frames/1");
    EXPECT_EQ(once, "wadors:http://h/studies/1/frames/1");
    // An id that already starts with "wadors:" comes back unchanged instead of gaining a second
    // prefix.
    EXPECT_EQ(buildWadorsImageIdFromStorageUrl(once), once);
}
