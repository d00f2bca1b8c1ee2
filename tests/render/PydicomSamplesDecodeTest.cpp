// Frame 1 of every file in pydicom's test set, decoded through the viewer's own path (the
// decoded-file cache, the local loader and frame decoding), sample by sample against pydicom,
// dcmtk or openjpeg. Files those decoders cannot read must fail here with a reason, and the
// process must survive them.
#include "data/dicom/ImageId.h"
#include "render/cache/IImageRequestQueue.h"
#include "tests/render/PixelReference.h"
#include "tests/support/FutureWait.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>

#include <cmath>
#include <cstring>

using data::dicom::loaders::intentFromInt;
using testsupport::failureOf;
using testsupport::waitForFuture;

namespace {

// Maps the dtype names the script writes to VTK scalar types. Any other name, including an empty
// dtype, gives VTK_VOID, which no decoded image has, so the scalar type expectation fails.
int vtkTypeOf(const QString& dtype)
{
    if (dtype == QLatin1String("uint8")) return VTK_UNSIGNED_CHAR;
    if (dtype == QLatin1String("int8")) return VTK_SIGNED_CHAR;
    if (dtype == QLatin1String("uint16")) return VTK_UNSIGNED_SHORT;
    if (dtype == QLatin1String("int16")) return VTK_SHORT;
    if (dtype == QLatin1String("uint32")) return VTK_UNSIGNED_INT;
    if (dtype == QLatin1String("int32")) return VTK_INT;
    if (dtype == QLatin1String("float32")) return VTK_FLOAT;
    return VTK_VOID;
}

// Samples of the image as doubles, in stored order.
std::vector<double> samplesOf(vtkImageData* image)
{
    // Flattens tuples and components into one list. Value i is component i % n of tuple i / n;
    // with three components, i = 7 is the second component of the third pixel. That matches the
    // interleaved order numpy's tofile writes for a rows × columns × 3 array.
    vtkDataArray* scalars = image->GetPointData()->GetScalars();
    std::vector<double> values(size_t(scalars->GetNumberOfValues()));
    for (vtkIdType i = 0; i < scalars->GetNumberOfValues(); ++i) {
        values[size_t(i)] = scalars->GetComponent(i / scalars->GetNumberOfComponents(), int(i % scalars->GetNumberOfComponents()));
    }
    return values;
}

// Reads the raw little-endian bytes as the dtype named in the manifest. memcpy avoids unaligned
// reads, and no byte swap is done. A trailing part-sample is dropped by the integer division, and
// an unknown dtype leaves the result empty.
std::vector<double> referenceValues(const pixelreference::Reference& reference)
{
    const QByteArray& bytes = reference.samples;
    std::vector<double> values;
    const auto take = [&](auto sample) {
        using T = decltype(sample);
        values.resize(size_t(bytes.size()) / sizeof(T));
        for (size_t i = 0; i < values.size(); ++i) {
            T v;
            std::memcpy(&v, bytes.constData() + i * sizeof(T), sizeof(T));
            values[i] = double(v);
        }
    };
    const QString& d = reference.dtype;
    if (d == QLatin1String("uint8")) take(quint8());
    else if (d == QLatin1String("int8")) take(qint8());
    else if (d == QLatin1String("uint16")) take(quint16());
    else if (d == QLatin1String("int16")) take(qint16());
    else if (d == QLatin1String("uint32")) take(quint32());
    else if (d == QLatin1String("int32")) take(qint32());
    else if (d == QLatin1String("float32")) take(float());
    return values;
}

// Needs at least 60 manifest entries, so a script that failed and returned nothing stops the test
// at once.
TEST(PydicomSamplesDecode, FrameOneOfEveryFileMatchesAnotherDecoder)
{
    QTemporaryDir work;
    const QString folder = testsupport::pydicomTestFiles();
    const QList<pixelreference::Reference> references = pixelreference::referencesFor(folder, work);
    ASSERT_GE(references.size(), 60);

    int compared = 0;
    for (const auto& reference : references) {
        SCOPED_TRACE(reference.file.toStdString());
        // The image id points at frame 1 of the file, the frame the script also decodes.
        const QString id = data::dicom::wadouri::buildFileImageId(folder + QLatin1Char('/') + reference.file, 1);
        auto future = render::cache::loadAndCacheIImage(id, intentFromInt(3));
        ASSERT_TRUE(waitForFuture(future));
        const QString failure = failureOf(future);

        // Files the other decoders could not read must fail to load with a message rather than
        // yield an image.
        if (reference.status != QLatin1String("ok")) {
            EXPECT_FALSE(failure.isEmpty()) << "decoded although " << reference.status.toStdString();
            continue;
        }
        ASSERT_EQ(failure, "") << "reference from " << reference.source.toStdString();
        const render::cache::IImage image = future.result();
        ASSERT_TRUE(image.imageData);
        EXPECT_EQ(image.imageData->GetScalarType(), vtkTypeOf(reference.dtype)) << reference.dtype.toStdString();
        EXPECT_EQ(image.imageData->GetNumberOfScalarComponents(), reference.components);

        const std::vector<double> ours = samplesOf(image.imageData);
        const std::vector<double> theirs = referenceValues(reference);
        ASSERT_EQ(ours.size(), theirs.size());
        // A sample counts as different only when it is off by more than the tolerance. With
        // tolerance 2, 130 against 127 counts, and 129 against 127 does not.
        size_t differing = 0;
        size_t firstDifference = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            if (std::abs(ours[i] - theirs[i]) > reference.tolerance) {
                // Only the first differing index is kept, for the failure message; the count still
                // covers every sample.
                if (differing++ == 0) firstDifference = i;
            }
        }
        EXPECT_EQ(differing, 0u) << "first at sample " << firstDifference << ": " << ours[firstDifference]
                                 << " instead of " << theirs[firstDifference] << " (" << reference.source.toStdString()
                                 << ")";
        // Colour images without window tags take their window over every component.
        if (reference.components == 3) {
            // With samples spanning 0 to 255 this expects width 255 and centre 127.5. A
            // single-valued colour image, all 40, gives width 1 and centre 40.
            const auto [lo, hi] = std::minmax_element(ours.begin(), ours.end());
            EXPECT_DOUBLE_EQ(image.windowWidth, std::max(*hi - *lo, 1.0));
            EXPECT_DOUBLE_EQ(image.windowCenter, (*hi + *lo) / 2.0);
        }
        // Counts only "ok" files that got through every assertion above.
        ++compared;
    }
    // Every image file the other decoders read is compared.
    EXPECT_GE(compared, 50);
}

} // namespace
