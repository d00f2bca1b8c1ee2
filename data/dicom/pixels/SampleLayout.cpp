/*
 * Rearranges samples into the layout the decoders hand out: little endian, colour by pixel, one
 * byte per 1-bit sample, and RGB instead of full-range YBR. Each helper does one transformation,
 * either in place on a QByteArray or into a new array. Helpers that take a count check that their
 * input is long enough before touching it.
 */
#include "data/dicom/pixels/SampleLayout.h"

#include "data/dicom/pixels/PixelDescription.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace data::dicom::pixels {

void swapSampleBytes(QByteArray& bytes, int bytesPerSample)
{
    // Single-byte samples have no byte order to swap.
    if (bytesPerSample < 2) return;
    char* data = bytes.data();
    // Trailing bytes that do not fill a whole sample are left unchanged.
    const qsizetype count = bytes.size() / bytesPerSample;
    for (qsizetype i = 0; i < count; ++i) std::reverse(data + i * bytesPerSample, data + (i + 1) * bytesPerSample);
}

QByteArray unpackBits(const QByteArray& packed, quint64 sampleCount)
{
    // Needs at least ceil(count/8) bytes; for example, 10 samples need 2 bytes. Extra packed bytes
    // are ignored.
    if (quint64(packed.size()) * 8 < sampleCount) failPixels(QStringLiteral("1 位像素数据不足"));
    QByteArray out(qsizetype(sampleCount), '\0');
    const auto* in = reinterpret_cast<const uchar*>(packed.constData());
    // Sample i is bit i%8 of byte i/8, so bit 0 of the first byte is the first sample.
    for (quint64 i = 0; i < sampleCount; ++i) out[qsizetype(i)] = char((in[i / 8] >> (i % 8)) & 1u);
    return out;
}

QByteArray interleavePlanes(const QByteArray& planar, quint64 pixelCount, int bytesPerSample)
{
    const quint64 plane = pixelCount * quint64(bytesPerSample);
    if (quint64(planar.size()) < plane * 3) failPixels(QStringLiteral("按平面存储的像素数据不足"));
    QByteArray out(qsizetype(plane * 3), Qt::Uninitialized);
    const char* in = planar.constData();
    char* target = out.data();
    for (quint64 p = 0; p < pixelCount; ++p) {
        for (int s = 0; s < 3; ++s) {
            // Sample s of pixel p comes from plane s at position p. For example, with 8 bits and 4
            // pixels, the green of pixel 2 is input byte 4+2 = 6 and output byte 2*3+1 = 7.
            std::memcpy(target + (p * 3 + quint64(s)) * quint64(bytesPerSample),
                        in + quint64(s) * plane + p * quint64(bytesPerSample), size_t(bytesPerSample));
        }
    }
    return out;
}

QByteArray expandYbr422(const QByteArray& stored, quint64 pixelCount)
{
    // Each chroma pair serves two pixels, so an odd pixel count cannot be stored.
    if (pixelCount % 2) failPixels(QStringLiteral("4:2:2 图像的像素数必须为偶数"));
    // Two stored bytes per pixel: four for each pair.
    if (quint64(stored.size()) < pixelCount * 2) failPixels(QStringLiteral("4:2:2 像素数据不足"));
    QByteArray out(qsizetype(pixelCount * 3), Qt::Uninitialized);
    const auto* in = reinterpret_cast<const uchar*>(stored.constData());
    auto* target = reinterpret_cast<uchar*>(out.data());
    for (quint64 pair = 0; pair < pixelCount / 2; ++pair) {
        const uchar* s = in + pair * 4;
        uchar* t = target + pair * 6;
        // Each pair Y1 Y2 Cb Cr becomes Y1 Cb Cr Y2 Cb Cr, with both pixels taking the same
        // chroma.
        t[0] = s[0];
        t[1] = s[2];
        t[2] = s[3];
        t[3] = s[1];
        t[4] = s[2];
        t[5] = s[3];
    }
    return out;
}

namespace {

template <typename T>
void ybrToRgb(T* samples, qsizetype pixels, double maximum)
{
    // Chroma is centred on half the range: 128 for 8 bits, 2048 for 12 bits.
    const double half = (maximum + 1.0) / 2.0;
    // Results are rounded and clamped into 0..maximum before narrowing to T.
    const auto clamp = [maximum](double v) { return T(std::lround(std::clamp(v, 0.0, maximum))); };
    for (qsizetype i = 0; i < pixels; ++i) {
        T* p = samples + 3 * i;
        // All three inputs are read before any output is written, because the conversion works in
        // place.
        const double y = p[0], cb = double(p[1]) - half, cr = double(p[2]) - half;
        p[0] = clamp(y + 1.402 * cr);
        p[1] = clamp(y - 0.344136 * cb - 0.714136 * cr);
        p[2] = clamp(y + 1.772 * cb);
    }
}

} // namespace

void convertYbrFullToRgb(QByteArray& samples, int bytesPerSample, int bitsStored)
{
    // Trailing bytes that do not make a whole pixel are left unchanged.
    const qsizetype pixels = samples.size() / (3 * bytesPerSample);
    if (bytesPerSample == 1) {
        ybrToRgb(reinterpret_cast<quint8*>(samples.data()), pixels, 255.0);
    } else if (bytesPerSample == 2) {
        // The range follows bitsStored, pinned to 1..16, so 12-bit data uses a maximum of 4095 and
        // a centre of 2048.
        const int bits = std::clamp(bitsStored, 1, 16);
        ybrToRgb(reinterpret_cast<quint16*>(samples.data()), pixels, std::ldexp(1.0, bits) - 1.0);
    } else {
        // Only 1- and 2-byte samples are converted; any other width throws.
        failPixels(QStringLiteral("不支持 %1 位的 YBR 颜色").arg(bytesPerSample * 8));
    }
}

} // namespace data::dicom::pixels
