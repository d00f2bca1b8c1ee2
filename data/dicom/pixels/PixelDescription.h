#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace gdcm {
class DataSet;
}

namespace data::dicom::pixels {

// Pixel data that contradicts its own description, or a form that cannot be decoded.
class PixelDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void failPixels(const QString& reason);

// What the data set says about its pixels.
struct PixelDescription {
    int rows = 0;
    int columns = 0;
    int bitsAllocated = 0;
    int bitsStored = 0;
    int highBit = 0;
    int pixelRepresentation = 0;
    int samplesPerPixel = 1;
    int planarConfiguration = 0;
    QString photometric;      // upper case; "MONOCHROME2" or "RGB" when absent
    qint64 numberOfFrames = 1; // absent, 0, negative or not a whole number counts as 1

    bool isYbr422() const;
    // Samples stored per pixel: two for 4:2:2 colour (two luminance values share one chroma pair).
    int storedSamplesPerPixel() const { return isYbr422() ? 2 : samplesPerPixel; }
    // Bits of one stored native frame (no overflow for 16-bit dimensions).
    quint64 nativeFrameBits() const;
    // Bytes of one frame once decoded: 1-bit samples take a byte each.
    quint64 decodedFrameBytes() const;
    // Bytes per decoded sample.
    int decodedBytesPerSample() const { return bitsAllocated <= 8 ? 1 : bitsAllocated / 8; }
};

// The elements that describe a data set's pixels, each read as its first number (or trimmed
// text), all in one hold of the tag lock. Decoding a frame reads its data set once through this.
struct PixelTags {
    std::optional<double> rows;                // (0028,0010)
    std::optional<double> columns;             // (0028,0011)
    std::optional<double> bitsAllocated;       // (0028,0100)
    std::optional<double> bitsStored;          // (0028,0101)
    std::optional<double> highBit;             // (0028,0102)
    std::optional<double> pixelRepresentation; // (0028,0103)
    std::optional<double> samplesPerPixel;     // (0028,0002)
    std::optional<double> planarConfiguration; // (0028,0006)
    std::optional<double> numberOfFrames;      // (0028,0008)
    QString photometric;                       // (0028,0004), trimmed
    QString availableTransferSyntax;           // (0008,3002), trimmed
};

PixelTags readPixelTags(const gdcm::DataSet& dataSet);

// Reads the description; a missing Rows, Columns, Bits Allocated, Bits Stored or High Bit is an
// error with its name.
PixelDescription readPixelDescription(const gdcm::DataSet& dataSet);
PixelDescription readPixelDescription(const PixelTags& tags);

// A decoded frame larger than this is no image anyone can view; it is refused before it is read.
constexpr quint64 kMaxDecodedFrameBytes = quint64(512) << 20;

// Bits Allocated 1, 8, 16, 32 or 64; 1 <= Bits Stored <= Bits Allocated; High Bit < Bits
// Allocated; Samples per Pixel 1 or 3 and agreeing with the photometric interpretation;
// 1-bit samples only monochrome; rows and columns at least 1; a decoded frame at most
// kMaxDecodedFrameBytes. Throws PixelDataError.
void validatePixelDescription(const PixelDescription& description);

} // namespace data::dicom::pixels
