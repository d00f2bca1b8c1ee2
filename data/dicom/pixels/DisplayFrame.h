#pragma once

#include "data/dicom/cache/ImageFrame.h"
#include "data/dicom/pixels/PixelDescription.h"

#include <QByteArray>
#include <QString>

namespace gdcm {
class DataSet;
}

namespace data::dicom::pixels {

// How the viewer holds the samples of a frame.
enum class SampleStorage { UInt8, Int8, UInt16, Int16, UInt32, Int32 };

// One frame's samples, ready to be shown.
struct DisplayFrame {
    QByteArray samples; // at least byteCount bytes; bytes beyond are ignored
    SampleStorage storage = SampleStorage::UInt8;
    qint64 rows = 0;
    qint64 columns = 0;
    qint64 components = 1;
    qint64 sampleCount = 0; // rows × columns × components
    qint64 byteCount = 0;   // sampleCount × bytes per sample
};

// Decodes a raw frame of the data set as the viewer shows it, or throws std::runtime_error (or
// the codec's own error) with the reason it cannot be shown. The transfer syntax is the frame's,
// else (0008,3002), else implicit little endian; frames labelled little endian that do not
// decode, or decode short, are tried as JPEG-LS. The viewer and the import's reader process
// both decide through this function, so a file that imports can be shown.
DisplayFrame decodeDisplayFrame(const gdcm::DataSet& dataSet, const cache::ImageFrame& frame);
// The same with the data set's pixel elements already read.
DisplayFrame decodeDisplayFrame(const PixelTags& tags, const cache::ImageFrame& frame);

// The samples of a frame stored under the transfer syntax (no fallback): little endian, colour as
// RGB. Missing Rows, Columns, Bits Allocated, Bits Stored or High Bit fail with their names first.
QByteArray decodeFramePixels(const gdcm::DataSet& dataSet, const QByteArray& bytes, const QString& transferSyntaxUid);

// The tag's first number rounded; throws "缺失必需标签 key(name)" without one.
qint64 readRequiredTagInt(const gdcm::DataSet& dataSet, const QString& tagKey, const QString& tagName);

} // namespace data::dicom::pixels
