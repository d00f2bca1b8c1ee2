#pragma once

#include "data/dicom/cache/ImageFrame.h"
#include "render/cache/ImageRecords.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace gdcm {
class DataSet;
}

namespace render::cache {

// Turns one raw frame into an image (rescaled, with its window) using the data set
// stored for its id, puts it into the image cache and returns it. Answers from the
// image cache first. Throws std::runtime_error (or the codec's own error).
IImage buildIImageFromFrame(const data::dicom::cache::ImageFrame& frame);

// The samples of a frame, decoded from the syntax it is stored in (native, RLE, JPEG,
// JPEG-LS, JPEG 2000), little endian, with colour as RGB; other syntaxes fail.
QByteArray decodeFramePixels(const gdcm::DataSet& dataSet, const data::dicom::cache::ImageFrame& frame,
                             const QByteArray& bytes, const QString& transferSyntaxUid);

// Photometric Interpretation trimmed; "MONOCHROME2" when absent or blank.
QString readPhotometricInterpretation(const gdcm::DataSet& dataSet);
// The tag's first number rounded; throws "缺失必需标签 key(name)" without one.
qint64 readRequiredTagInt(const gdcm::DataSet& dataSet, const QString& tagKey, const QString& tagName);

std::array<double, 3> readFramePixelSpacing(const gdcm::DataSet& dataSet, const QString& imageId);
std::array<double, 3> readFrameImagePosition(const gdcm::DataSet& dataSet, const QString& imageId);
std::optional<std::array<double, 9>> readFrameImageOrientation(const gdcm::DataSet& dataSet, const QString& imageId);

// 1-based frame of a "wadouri:" id, or the number after "/frames/" in any other id.
std::optional<int> frameNumberFromImageId(const QString& imageId);
// The first item of the macro sequence for the frame, per-frame group first, then shared.
const gdcm::DataSet* findFrameFunctionalGroupItem(const gdcm::DataSet& dataSet, int frame,
                                                  const QString& macroSequenceKey);

} // namespace render::cache
