#pragma once

// Reading one NIfTI file for the labelmap import: its leading bytes, the checks that keep
// malformed files away from VTK's reader, and the image itself.
#include <QByteArray>
#include <QString>

#include <vtkSmartPointer.h>

class vtkImageData;

namespace services::nifti {

inline constexpr int kLeadingBytes = 65536;

// Up to the first 64 KiB of the file's content, uncompressed when it is a gzip stream;
// empty when the file cannot be opened or read.
QByteArray readLeadingBytes(const QString& path);

// The most content bytes the file can hold: its size, or for a gzip stream the bound that
// deflate's largest ratio (1032:1) sets.
qint64 contentBoundBytes(const QString& path);

// The image of a file whose header passed checkHeader, read by vtkNIFTIImageReader; null
// when the reader reports an error (a truncated or unreadable file) or gives no scalars.
// *slicesReversed tells whether the reader put the file's slices in reverse order (it does
// so for a file whose qfac is negative).
vtkSmartPointer<vtkImageData> readImage(const QString& path, bool* slicesReversed = nullptr);

} // namespace services::nifti
