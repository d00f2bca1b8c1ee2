/*
 * Tests that a geometry description built from one image keeps a snapshot of its dimensions and
 * origin, while its accessor methods ask the supplied getter each time and so follow whichever
 * image it returns. They also check the fallbacks when the getter returns null or the image has no
 * scalars, and that the direction matrix is read as columns.
 */
#include "render/core/utilities/VolumeImageDataAccess.h"

#include <gtest/gtest.h>

#include <vtkImageData.h>
#include <vtkMatrix3x3.h>
#include <vtkSmartPointer.h>

using render::core::utilities::describeImageGeometry;
using render::core::utilities::directionColumn;
using render::core::utilities::directionColumns;

namespace {

// Builds a single-slice short image with origin (10, 20, 30) whose pixel i holds fill + i, so the
// value at (x, y) is fill + y * columns + x.
vtkSmartPointer<vtkImageData> makeImage(int columns, int rows, double spacing, double fill)
{
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(columns, rows, 1);
    image->SetSpacing(spacing, spacing, 1.0);
    image->SetOrigin(10.0, 20.0, 30.0);
    image->AllocateScalars(VTK_SHORT, 1);
    auto* pixels = static_cast<short*>(image->GetScalarPointer());
    for (int i = 0; i < columns * rows; ++i) pixels[i] = static_cast<short>(fill + i);
    return image;
}

} // namespace

// The accessors read whatever image the viewport holds when they are called, not the one
// that was shown when the description was made.
TEST(VolumeImageDataAccess, AccessorsFollowTheCurrentImage)
{
    vtkSmartPointer<vtkImageData> first = makeImage(4, 3, 0.5, 100.0);
    vtkSmartPointer<vtkImageData> second = makeImage(2, 2, 2.0, 7.0);
    vtkImageData* current = first;
    const auto data = describeImageGeometry(first, [&current] { return current; });

    EXPECT_EQ(data.dimensions, (std::array<int, 3>{4, 3, 1}));
    EXPECT_EQ(data.origin, (std::array<double, 3>{10.0, 20.0, 30.0}));
    // In the 4 x 3 image, (3, 2) is pixel 2 * 4 + 3 = 11, so the value is 100 + 11 = 111; (4, 0)
    // and (0, -1) fall outside and give no value.
    EXPECT_EQ(data.scalarValueAt(3, 2, 0), std::optional<double>(111.0));
    EXPECT_FALSE(data.scalarValueAt(4, 0, 0).has_value());
    EXPECT_FALSE(data.scalarValueAt(0, -1, 0).has_value());
    // (11, 21, 30) minus the origin is (1, 1, 0), and dividing by spacing 0.5 gives index (2, 2,
    // 0).
    EXPECT_EQ(*data.worldToIndex({11.0, 21.0, 30.0}), (std::array<double, 3>{2.0, 2.0, 0.0}));

    current = second;
    EXPECT_EQ(data.dimensionsOf(), (std::array<int, 3>{2, 2, 1}));
    EXPECT_EQ(data.spacingOf(), (std::array<double, 3>{2.0, 2.0, 1.0}));
    // In the 2 x 2 image filled from 7, (1, 1) is pixel 3, so the value is 10.
    EXPECT_EQ(data.scalarValueAt(1, 1, 0), std::optional<double>(10.0));
    // Index (1, 1, 0) times spacing 2 plus the origin gives (12, 22, 30).
    EXPECT_EQ(*data.indexToWorld({1.0, 1.0, 0.0}), (std::array<double, 3>{12.0, 22.0, 30.0}));
    EXPECT_EQ(data.dimensions, (std::array<int, 3>{4, 3, 1})); // the snapshot stays

    // With no image, the accessors give zero dimensions, unit spacing, identity direction and no
    // values or transforms.
    current = nullptr;
    EXPECT_EQ(data.dimensionsOf(), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(data.spacingOf(), (std::array<double, 3>{1.0, 1.0, 1.0}));
    EXPECT_FALSE(data.scalarValueAt(0, 0, 0).has_value());
    EXPECT_FALSE(data.worldToIndex({0.0, 0.0, 0.0}).has_value());
    EXPECT_FALSE(data.indexToWorld({0.0, 0.0, 0.0}).has_value());
    EXPECT_EQ(data.directionOf(), (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));

    // An image without scalars has no values rather than failing.
    auto empty = vtkSmartPointer<vtkImageData>::New();
    // Dimensions are set but AllocateScalars is never called, so there is no scalar array.
    empty->SetDimensions(2, 2, 1);
    current = empty;
    EXPECT_FALSE(data.scalarValueAt(0, 0, 0).has_value());
}

TEST(VolumeImageDataAccess, DirectionIsReadColumnByColumn)
{
    vtkSmartPointer<vtkImageData> image = makeImage(2, 2, 1.0, 0.0);
    // Rows x -> y, y -> -x, z stays: columns are the world directions of i, j and k.
    const double rows[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    image->SetDirectionMatrix(rows);

    EXPECT_EQ(directionColumns(image), (std::array<double, 9>{0, 1, 0, -1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(directionColumn(image, 0), (std::array<double, 3>{0, 1, 0}));
    EXPECT_EQ(directionColumn(image, 1), (std::array<double, 3>{-1, 0, 0}));
    // A null image falls back to the identity, whose column 1 is (0, 1, 0).
    EXPECT_EQ(directionColumn(nullptr, 1), (std::array<double, 3>{0, 1, 0}));
    EXPECT_EQ(directionColumns(nullptr), (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}
