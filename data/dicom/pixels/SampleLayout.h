#pragma once

#include <QByteArray>
#include <QString>

namespace data::dicom::pixels {

struct PixelDescription;

// Byte order: swaps each sample of `bytesPerSample` bytes in place.
void swapSampleBytes(QByteArray& bytes, int bytesPerSample);

// 1-bit samples, least significant bit first, into one byte (0 or 1) per sample.
QByteArray unpackBits(const QByteArray& packed, quint64 sampleCount);

// Colour-by-plane (RRR...GGG...BBB) into colour-by-pixel.
QByteArray interleavePlanes(const QByteArray& planar, quint64 pixelCount, int bytesPerSample);

// 4:2:2 stored pixels (Y1 Y2 Cb Cr per pixel pair, 8 bits) into Y Cb Cr per pixel.
QByteArray expandYbr422(const QByteArray& stored, quint64 pixelCount);

// Full-range YCbCr to RGB (ITU-R BT.601, as JPEG defines it) in place, 8 or 16 bits.
void convertYbrFullToRgb(QByteArray& samples, int bytesPerSample, int bitsStored);

} // namespace data::dicom::pixels
