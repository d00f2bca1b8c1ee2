#pragma once

#include "data/dicom/pixels/StoredPixelData.h"

#include <QString>

#include <memory>
#include <stdexcept>

namespace gdcm {
class DataSet;
}

namespace data::dicom::file {

// GDCM could not read a file whose structure passed the scan.
class DicomReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A DICOM file read for its tags: the data set without Pixel Data (7FE0,0010) and anything
// after it, and where the stored pixel data lies. Nothing is decompressed.
struct DicomFileContents {
    std::shared_ptr<gdcm::DataSet> dataSet;
    QString transferSyntaxUid; // of the data set as GDCM read it; empty when GDCM knows no UID
    pixels::StoredPixelData pixels;
};

// Scans the file first (DicomStructureError when a declared length passes the end of the file
// or the structure cannot be followed), then has GDCM read the elements in front of the pixel
// data (DicomReadError when it fails), so no value larger than the file is ever allocated.
DicomFileContents readDicomFile(const QString& path);

} // namespace data::dicom::file
