/*
 * Checks that orientation codes other than the three named ones map to "Unknown", and that copying
 * an image or volume record copies its smart pointer, so writes made through a copy show in the
 * original's samples.
 */
#include "render/cache/ImageRecords.h"

#include <gtest/gtest.h>

#include <vtkImageData.h>

using namespace render::cache;

TEST(ImageRecords, OrientationNames)
{
    EXPECT_EQ(volumeOrientationName(Axial), "Axial");
    EXPECT_EQ(volumeOrientationName(Coronal), "Coronal");
    EXPECT_EQ(volumeOrientationName(Sagittal), "Sagittal");
    EXPECT_EQ(volumeOrientationName(3), "Unknown");
    EXPECT_EQ(volumeOrientationName(-1), "Unknown");
}

TEST(ImageRecords, CopiesShareImageData)
{
    IImage image;
    image.imageData = vtkSmartPointer<vtkImageData>::New();
    image.imageData->SetDimensions(2, 2, 1);
    image.imageData->AllocateScalars(VTK_SHORT, 1);
    image.imageData->SetScalarComponentFromDouble(0, 0, 0, 0, 5);
    // The copy shares the vtkImageData, so the 42 written through it reads back through image.
    IImage copy = image;
    copy.imageData->SetScalarComponentFromDouble(0, 0, 0, 0, 42);
    EXPECT_EQ(image.imageData->GetScalarComponentAsDouble(0, 0, 0, 0), 42);

    IImageVolume volume;
    volume.imageData = image.imageData;
    IImageVolume volumeCopy = volume;
    volumeCopy.imageData->SetScalarComponentFromDouble(1, 1, 0, 0, 7);
    EXPECT_EQ(volume.imageData->GetScalarComponentAsDouble(1, 1, 0, 0), 7);
}
